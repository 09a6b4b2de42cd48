/*
 * Judges a module's file from its bytes alone, without running any of its code. Inspect rules out
 * what cannot be opened, directories, other special files and files too small to be ELF, then maps
 * the rest and passes 64-bit little-endian shared objects to InspectSections. That walk checks
 * that the sections lie inside the file and notes what would pin the module in memory, which
 * Pinning later turns into one line of text. The first problem found is the one reported.
 * FileIdentity::Of stands apart and only takes a stat snapshot to compare later.
 */
#include "host/ModuleFile.h"

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TeluvConsole
{
namespace
{

// The file mapped for reading, with every offset checked against its size.
class Mapped
{
public:
    Mapped(const void* data, std::size_t size) : mData(static_cast<const char*>(data)), mSize(size) {}

    template <class T>
    const T* At(std::uint64_t offset, std::uint64_t count = 1) const
    {
        // The offset is tested first so that the subtraction cannot wrap, and the division avoids
        // a product of count and size that could overflow. With 100 bytes, offset 40 and a 24-byte
        // T, 60 / 24 leaves room for 2, so a count of 3 gives null.
        if (offset > mSize || count > (mSize - offset) / sizeof(T))
        {
            return nullptr;
        }
        return reinterpret_cast<const T*>(mData + offset);
    }
    std::size_t Size() const { return mSize; }

private:
    const char* mData;
    std::size_t mSize;
};

void InspectSections(const Mapped& file, ModuleFile& result)
{
    const auto* header = file.At<Elf64_Ehdr>(0);
    // The table is indexed as an array of Elf64_Shdr, so entries of another size cannot be read
    // this way.
    const auto* sections = header == nullptr || header->e_shentsize != sizeof(Elf64_Shdr)
                               ? nullptr
                               : file.At<Elf64_Shdr>(header->e_shoff, header->e_shnum);
    // At accepts a count of 0, so an empty table needs its own test. A null header also makes
    // sections null, which keeps e_shnum from being read through it.
    if (sections == nullptr || header->e_shnum == 0)
    {
        result.problem = "it is incomplete";
        return;
    }
    for (std::size_t index = 0; index < header->e_shnum; ++index)
    {
        const Elf64_Shdr& section = sections[index];
        // A SHT_NOBITS section such as .bss takes no room in the file, so its size may rightly
        // reach past the end.
        if (section.sh_type != SHT_NOBITS && file.At<char>(section.sh_offset, section.sh_size) == nullptr)
        {
            result.problem = "it is incomplete";
            return;
        }
        if (section.sh_type == SHT_DYNAMIC)
        {
            const auto* entries =
                file.At<Elf64_Dyn>(section.sh_offset, section.sh_size / sizeof(Elf64_Dyn));
            for (std::size_t entry = 0; entries != nullptr && entry < section.sh_size / sizeof(Elf64_Dyn); ++entry)
            {
                if (entries[entry].d_tag == DT_FLAGS_1 && (entries[entry].d_un.d_val & DF_1_NODELETE) != 0)
                {
                    result.noDelete = true;
                }
            }
        }
        // For a dynamic symbol table sh_link is the index of its string table. That section may
        // come later in the walk and not be checked yet, hence the null test on its text below.
        if (section.sh_type == SHT_DYNSYM && section.sh_link < header->e_shnum)
        {
            const Elf64_Shdr& names = sections[section.sh_link];
            const std::size_t count = section.sh_size / sizeof(Elf64_Sym);
            const auto* symbols = file.At<Elf64_Sym>(section.sh_offset, count);
            const char* text = file.At<char>(names.sh_offset, names.sh_size);
            for (std::size_t symbol = 0; symbols != nullptr && text != nullptr && symbol < count; ++symbol)
            {
                // Only definitions count; an undefined symbol is merely a reference to another
                // object's.
                if (ELF64_ST_BIND(symbols[symbol].st_info) == STB_GNU_UNIQUE &&
                    symbols[symbol].st_shndx != SHN_UNDEF && symbols[symbol].st_name < names.sh_size)
                {
                    // Bounded by what is left of the string table, in case the last name has no
                    // terminating zero. The name is copied, so it outlives the mapping.
                    result.uniqueSymbols.emplace_back(
                        text + symbols[symbol].st_name,
                        strnlen(text + symbols[symbol].st_name, names.sh_size - symbols[symbol].st_name));
                }
            }
        }
    }
}

} // namespace

// When both reasons hold, only the nodelete flag is named. Of the unique symbols, the first one
// found serves as the example.
std::string ModuleFile::Pinning() const
{
    if (noDelete)
    {
        return "it is linked with -z nodelete";
    }
    if (!uniqueSymbols.empty())
    {
        return "it defines " + std::to_string(uniqueSymbols.size()) +
               " STB_GNU_UNIQUE symbol(s), such as " + uniqueSymbols.front() +
               " (build it with hidden visibility)";
    }
    return {};
}

ModuleFile ModuleFile::Inspect(const std::string& path)
{
    ModuleFile result;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
    {
        // Taken before the close below, which may change errno.
        result.problem = std::strerror(errno);
        if (descriptor >= 0)
        {
            ::close(descriptor);
        }
        return result;
    }
    if (S_ISDIR(status.st_mode))
    {
        result.problem = "it is a directory";
    }
    else if (!S_ISREG(status.st_mode))
    {
        result.problem = "it is not a regular file";
    }
    else if (static_cast<std::size_t>(status.st_size) < EI_NIDENT)
    {
        // From here on a file has at least EI_NIDENT (16) bytes, so the mapping is never of length
        // zero and the identification bytes can be read without a null check.
        result.problem = status.st_size == 0 ? "it is empty" : "it is not an ELF file";
    }
    if (!result.problem.empty())
    {
        ::close(descriptor);
        return result;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    ::close(descriptor);
    if (data == MAP_FAILED)
    {
        result.problem = std::strerror(errno);
        return result;
    }
    const Mapped file(data, size);
    const auto* ident = file.At<unsigned char>(0, EI_NIDENT);
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0)
    {
        result.problem = "it is not an ELF file";
    }
    else if (ident[EI_CLASS] == ELFCLASS64 && ident[EI_DATA] == ELFDATA2LSB)
    {
        // Other kinds are left to the loader, which names what it expected.
        const auto* header = file.At<Elf64_Ehdr>(0);
        // A file cut off after the identification bytes, say at 40 of the header's 64, passes the
        // magic test and ends up here.
        if (header == nullptr)
        {
            result.problem = "it is incomplete";
        }
        else if (header->e_type != ET_DYN)
        {
            result.problem = "it is not a shared library";
        }
        else
        {
            InspectSections(file, result);
        }
    }
    ::munmap(data, size);
    return result;
}

// A failed stat leaves the default zeros, so two paths that cannot be looked at compare equal.
FileIdentity FileIdentity::Of(const std::string& path)
{
    FileIdentity identity;
    struct stat status
    {
    };
    if (::stat(path.c_str(), &status) == 0)
    {
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
        identity.size = status.st_size;
        identity.modified = status.st_mtim;
    }
    return identity;
}

} // namespace TeluvConsole
