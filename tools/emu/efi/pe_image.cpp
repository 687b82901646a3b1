// A PE32+ image, loaded as UEFI firmware loads an application: the headers
// and each section at the machine's place for it (the program's at kImage,
// a loaded one's in a slot of its own; never the image's own ImageBase, so
// its base relocations are always applied), each page with the permissions
// of the sections on it, the rest of SizeOfImage zero.
#include "host_entry.h"
#include "machine.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace qel::efiemu {
namespace {

// Turns a file into mapped guest memory in stages, all but the last on a host copy. The headers
// are checked and the sections collected, the bytes are laid out at their offsets from the image's
// start, relocations patch that copy, and only then are its pages mapped into the machine and
// written. The first failing stage returns its reason as text, an empty string meaning success, so
// a refused image leaves the machine and the caller's record untouched. Unloading works from that
// record: it removes the hooks, then the regions that start inside the image.
constexpr uint16_t kAmd64 = 0x8664;
constexpr uint16_t kPe32Plus = 0x20B;
constexpr uint16_t kEfiApplication = 10;
constexpr uint32_t kExecute = 0x20000000, kWrite = 0x80000000;
constexpr uint16_t kRelAbsolute = 0, kRelDir64 = 10;
constexpr uint64_t kPage = 0x1000;
constexpr uint64_t kFileMax = 4 * kImageMax;  // headers and sections, with room to spare

// Holds a reference, so the byte vector must outlive it.
struct File {
    const std::vector<uint8_t>& bytes;
    template <typename T>
    bool get(uint64_t at, T* out) const {
        // Testing the offset first keeps the subtraction from wrapping. In a 10-byte file a 4-byte
        // read at 8 is refused, since only 2 bytes remain, while one at 6 passes.
        if (at > bytes.size() || sizeof(T) > bytes.size() - at) return false;
        std::memcpy(out, bytes.data() + at, sizeof(T));
        return true;
    }
};

// An address relative to the image's start is directly an index into memory, and divided by kPage
// an index into perms.
struct PeImage {
    uint64_t image_base = 0;
    uint32_t entry = 0, size = 0, headers = 0, reloc_rva = 0, reloc_size = 0;
    std::vector<uint8_t> memory;  // SizeOfImage bytes, as loaded
    std::vector<uint32_t> perms;  // per page; 0: nothing there
};

struct Section {
    uint32_t virtual_size, virtual_address, raw_size, raw_at, flags;
};

// The headers: a PE32+ EFI application for x86-64. The reason when not.
std::string read_headers(const File& f, PeImage* image, std::vector<Section>* sections) {
    uint16_t mz = 0, machine = 0, count = 0, optional_size = 0, magic = 0, subsystem = 0;
    uint32_t pe_at = 0, signature = 0, directories = 0;
    if (!f.get(0, &mz) || mz != 0x5A4D || !f.get(0x3C, &pe_at) || !f.get(pe_at, &signature) || signature != 0x4550)
        return "not a PE image";
    // With the signature at 0x80, the COFF header is at 0x84 and the optional header at 0x98.
    const uint64_t coff = pe_at + 4, optional = coff + 20;
    if (!f.get(coff, &machine) || machine != kAmd64) return "not an x86-64 image";
    // These two results can go unchecked: the magic read next lies further into the file, so its
    // success proves both were there. The subsystem read does the same for the four fields before
    // it.
    f.get(coff + 2, &count);
    f.get(coff + 16, &optional_size);
    if (!f.get(optional, &magic) || magic != kPe32Plus) return "not a PE32+ image";
    f.get(optional + 16, &image->entry);
    f.get(optional + 24, &image->image_base);
    f.get(optional + 56, &image->size);
    f.get(optional + 60, &image->headers);
    if (!f.get(optional + 68, &subsystem) || subsystem != kEfiApplication) return "not an EFI application";
    // If this read fails, directories stays 0 and the image counts as having no relocation table.
    f.get(optional + 108, &directories);
    if (directories > 5) {
        f.get(optional + 112 + 5 * 8, &image->reloc_rva);
        f.get(optional + 112 + 5 * 8 + 4, &image->reloc_size);
    }
    if (image->size == 0 || image->size > kImageMax) return "its SizeOfImage does not fit the machine";
    // The headers are copied from the file into the image, so their size must fit both.
    if (image->headers > image->size || image->headers > f.bytes.size()) return "its headers overrun it";
    for (uint16_t i = 0; i < count; ++i) {
        // Section headers are 40 bytes each and follow the optional header, whose size the file
        // gives. With that header at 0x98 and 0xF0 bytes long, they start at 0x188, then 0x1B0.
        uint64_t at = optional + optional_size + 40ull * i;
        Section s{};
        if (!f.get(at + 8, &s.virtual_size) || !f.get(at + 12, &s.virtual_address) || !f.get(at + 16, &s.raw_size) ||
            !f.get(at + 20, &s.raw_at) || !f.get(at + 36, &s.flags))
            return "its section table overruns the file";
        uint64_t raw = std::min(s.raw_size, s.virtual_size);
        // The sum is widened to 64 bits; in 32 bits, 0xFFFFF000 + 0x2000 would wrap to 0x1000 and
        // pass.
        if (uint64_t{s.virtual_address} + s.virtual_size > image->size) return "a section lies beyond SizeOfImage";
        if (uint64_t{s.raw_at} + raw > f.bytes.size()) return "a section's data lies beyond the file";
        sections->push_back(s);
    }
    return "";
}

// Relies on the bounds read_headers has checked; the copies here make no checks of their own.
void lay_out_sections(const File& f, PeImage* image, const std::vector<Section>& sections) {
    image->memory.assign(image->size, 0);
    image->perms.assign((image->size + kPage - 1) / kPage, 0);
    std::memcpy(image->memory.data(), f.bytes.data(), image->headers);
    for (uint64_t page = 0; page * kPage < image->headers; ++page) image->perms[page] = UC_PROT_READ;
    for (const Section& s : sections) {
        // The smaller size is copied. With 0x200 bytes in the file and a virtual size of 0x1234,
        // the other 0x1034 keep the zeros assigned above; file padding past the virtual size is
        // dropped.
        std::memcpy(image->memory.data() + s.virtual_address, f.bytes.data() + s.raw_at, std::min(s.raw_size, s.virtual_size));
        uint32_t perms = UC_PROT_READ | (s.flags & kExecute ? UC_PROT_EXEC : 0) | (s.flags & kWrite ? UC_PROT_WRITE : 0);
        // A section at 0x1000 of 0x1234 bytes ends at 0x2234 and so covers pages 1 and 2.
        // Permissions are ORed in, so a page shared by two sections, or with the headers, gets the
        // union of their rights.
        for (uint64_t page = s.virtual_address / kPage; page * kPage < uint64_t{s.virtual_address} + s.virtual_size; ++page)
            image->perms[page] |= perms;
    }
}

// Each DIR64 relocation adds the distance from ImageBase to where the image
// is; the reason when the table holds anything else.
std::string relocate(PeImage* image, uint64_t delta) {
    // An image without a table has both fields 0, so the loop does not run and nothing is changed.
    uint64_t at = image->reloc_rva, end = uint64_t{image->reloc_rva} + image->reloc_size;
    if (end > image->size) return "its relocation table lies beyond SizeOfImage";
    while (at + 8 <= end) {
        uint32_t page, block;
        std::memcpy(&page, &image->memory[at], 4);
        std::memcpy(&block, &image->memory[at + 4], 4);
        // A block's size includes its 8-byte header. A size of 0 would keep the loop on the same
        // block forever.
        if (block < 8 || block > end - at) return "a relocation block overruns its table";
        for (uint64_t e = at + 8; e + 2 <= at + block; e += 2) {
            uint16_t entry;
            std::memcpy(&entry, &image->memory[e], 2);
            // The top four bits are the type and the low twelve the offset in the page: 0xA123 in
            // the block for page 0x3000 is a DIR64 at 0x3123.
            uint16_t type = entry >> 12;
            uint64_t target = uint64_t{page} + (entry & 0xFFF);
            // Absolute entries are padding that fills out a block, and change nothing.
            if (type == kRelAbsolute) continue;
            if (type != kRelDir64) return "relocation type " + std::to_string(type) + " is not served";
            if (target + 8 > image->size) return "a relocation lies beyond SizeOfImage";
            uint64_t value;
            std::memcpy(&value, &image->memory[target], 8);
            // Unsigned wrapping makes a move downwards work too: from ImageBase 0x400000 to
            // 0x100000, a stored 0x401000 becomes 0x101000.
            value += delta;
            std::memcpy(&image->memory[target], &value, 8);
        }
        at += block;
    }
    return "";
}

// Execute is tested first, so a page both writable and executable is named as code.
const char* region_name(uint32_t perms) {
    if (perms & UC_PROT_EXEC) return "the program's code";
    if (perms & UC_PROT_WRITE) return "the program's data";
    return "the program's read-only data";
}

// Runs of pages with the same permissions become the image's regions;
// its code is searched for RDTSC, which the clock serves.
void map_image(Machine& m, const PeImage& image, uint64_t base, efiemu::Image* loaded) {
    // Permissions R, RX, RX, 0, RW give three regions: page 0, pages 1 and 2, and page 4. Page 3
    // stays unmapped, so touching it stops the run. Regions also enter m.owned, from which
    // install_memory builds its 4 KB page entries, so an image outside the pre-mapped slots must
    // be mapped before that call.
    for (size_t first = 0; first < image.perms.size();) {
        size_t last = first;
        while (last + 1 < image.perms.size() && image.perms[last + 1] == image.perms[first]) ++last;
        uint64_t start = first * kPage, size = (last - first + 1) * kPage;
        if (image.perms[first]) {
            map_region(m, base + start, size, image.perms[first], region_name(image.perms[first]));
            // The last region is rounded up to a whole page, but the host copy ends at
            // SizeOfImage, so the write is cut to what exists.
            uint64_t bytes = std::min<uint64_t>(size, image.size - start);
            uc_mem_write(m.uc, base + start, image.memory.data() + start, bytes);
            if (image.perms[first] & UC_PROT_EXEC)
                for (uint64_t i = start; i + 1 < start + bytes; ++i)
                    if (image.memory[i] == 0x0F && image.memory[i + 1] == 0x31) loaded->tsc_sites.push_back(base + i);
        }
        first = last + 1;
    }
}

}  // namespace

std::string load_image(Machine& m, const std::string& path, uint64_t base, efiemu::Image* loaded) {
    // Only a regular file of a size an image can have is read.
    std::string why = emu::program_file_refusal(path, "an EFI application", kFileMax);
    if (!why.empty()) return why;
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot be read";
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    File file{bytes};
    PeImage image;
    std::vector<Section> sections;
    why = read_headers(file, &image, &sections);
    if (why.empty()) {
        lay_out_sections(file, &image, sections);
        // Relocation comes before mapping, so both the bytes written to the machine and those
        // searched for RDTSC are final.
        why = relocate(&image, base - image.image_base);
    }
    // The size test comes first because it keeps the index into perms in range.
    if (why.empty() && (image.entry >= image.size || !(image.perms[image.entry / kPage] & UC_PROT_EXEC)))
        why = "its entry point is not in its code";
    if (!why.empty()) return why;
    map_image(m, image, base, loaded);
    loaded->base = base;
    loaded->size = image.size;
    loaded->entry = base + image.entry;
    return "";
}

void unload_image(Machine& m, efiemu::Image& image) {
    for (uc_hook hook : image.hooks) uc_hook_del(m.uc, hook);
    image.hooks.clear();
    std::erase_if(m.owned, [&](const Region& r) {
        // Regions start on page boundaries below SizeOfImage, so comparing starts finds each one
        // even where the last extends past it. Once erased, guest_read and guest_write refuse the
        // range.
        bool inside = r.start >= image.base && r.start < image.base + image.size;
        if (inside) uc_mem_unmap(m.uc, r.start, r.size);
        return inside;
    });
}

}  // namespace qel::efiemu
