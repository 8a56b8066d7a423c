// Reads the symbol tables of the loaded library's file (ELF32 or ELF64), so
// tests can name the function behind a slot and list what is exported.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ElfSymbol {
    std::string name;
    uint64_t value = 0;  // address relative to the load base
    uint64_t size = 0;
    int bind = 0;  // STB_*
    int type = 0;  // STT_*
    bool defined = false;
};

struct ElfSymbols {
    std::vector<ElfSymbol> symtab;  // all symbols, locals included
    std::vector<ElfSymbol> dynsym;  // the dynamic (exported and imported) symbols
};

ElfSymbols read_elf_symbols(const std::string& path);

// The library file and load base, found from one of its tables.
struct LoadedLibrary {
    std::string path;
    uintptr_t base = 0;
    ElfSymbols symbols;
    std::map<uint64_t, std::vector<std::string>> functions_by_address;  // local and global functions
};
const LoadedLibrary& loaded_library();
