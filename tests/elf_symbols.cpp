/*
 * Parses the symbol tables of an ELF file on disk and finds the libmorvel.so that this process has
 * loaded. The first request looks the library up among the loaded objects, reads its file and
 * indexes its functions by address; later requests get the same stored result. Symbol values stay
 * as the file gives them, so subtract the load base from a runtime address before looking it up.
 */
#include "elf_symbols.h"

#include <link.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

template <typename Ehdr, typename Shdr, typename Sym, int (*Bind)(unsigned char), int (*Type)(unsigned char)>
void read_tables(const std::vector<char>& file, ElfSymbols& out) {
    auto header = reinterpret_cast<const Ehdr*>(file.data());
    auto sections = reinterpret_cast<const Shdr*>(file.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        const Shdr& s = sections[i];
        if (s.sh_type != SHT_SYMTAB && s.sh_type != SHT_DYNSYM) continue;
        // A symbol table's sh_link is the section index of its own string table, so the two kinds
        // of table take their names from different sections.
        const Shdr& strings = sections[s.sh_link];
        auto syms = reinterpret_cast<const Sym*>(file.data() + s.sh_offset);
        size_t count = s.sh_size / sizeof(Sym);
        auto& list = s.sh_type == SHT_SYMTAB ? out.symtab : out.dynsym;
        // Entry 0 is the reserved undefined symbol of the ELF format.
        for (size_t k = 1; k < count; ++k) {
            ElfSymbol e;
            e.name = file.data() + strings.sh_offset + syms[k].st_name;
            e.value = syms[k].st_value;
            e.size = syms[k].st_size;
            e.bind = Bind(syms[k].st_info);
            e.type = Type(syms[k].st_info);
            e.defined = syms[k].st_shndx != SHN_UNDEF;
            list.push_back(e);
        }
    }
}

// The ELF accessors are macros and cannot be template arguments, hence these wrappers.
int bind64(unsigned char i) { return ELF64_ST_BIND(i); }
int type64(unsigned char i) { return ELF64_ST_TYPE(i); }
int bind32(unsigned char i) { return ELF32_ST_BIND(i); }
int type32(unsigned char i) { return ELF32_ST_TYPE(i); }

}  // namespace

ElfSymbols read_elf_symbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0)
        throw std::runtime_error("not an ELF file: " + path);
    ElfSymbols out;
    if (file[EI_CLASS] == ELFCLASS64)
        read_tables<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, bind64, type64>(file, out);
    else
        read_tables<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, bind32, type32>(file, out);
    return out;
}

const LoadedLibrary& loaded_library() {
    static const LoadedLibrary lib = [] {
        // Found by name among the loaded objects: the executable may hold
        // copies of the tables.
        LoadedLibrary l;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) {
                auto* lib = static_cast<LoadedLibrary*>(data);
                std::string name = info->dlpi_name ? info->dlpi_name : "";
                // The file the loader found: libmorvel.so or its versioned name.
                size_t at = name.rfind("/libmorvel.so");
                // The searched text has 13 characters, so at + 13 is the end of the name or the
                // character after the match: libmorvel.so and libmorvel.so.1 pass, libmorvel.sox
                // does not.
                if (at != std::string::npos && (name.size() == at + 13 || name[at + 13] == '.')) {
                    lib->path = name;
                    lib->base = info->dlpi_addr;
                    return 1;
                }
                return 0;
            },
            &l);
        // A throw here leaves the static uninitialized, so the next call searches again.
        if (l.path.empty()) throw std::runtime_error("libmorvel.so is not loaded");
        l.symbols = read_elf_symbols(l.path);
        // Aliases share an address, hence a list of names for each one.
        for (const auto& s : l.symbols.symtab)
            if (s.type == STT_FUNC && s.defined) l.functions_by_address[s.value].push_back(s.name);
        return l;
    }();
    return lib;
}
