// LoadImage, StartImage, UnloadImage and Exit: images a program loads from
// the volume and runs, as the boot stick's launcher runs the tools. An
// image is named by a device path, the volume's own (simple_file_system.cpp)
// and a file path node after it; it is loaded into a slot of its own, gets
// a loaded-image protocol the caller may give load options in, and runs on
// the caller's stack below the caller's frame, on the same board. Its Exit
// (or the return from its entry point) takes the caller back out of
// StartImage with its status, and unloads it, as firmware unloads an
// application that has ended.
#include "volume_files.h"

#include "../efi_status.h"
#include "../fat_names.h"
#include "host_folder.h"

namespace qel::efiemu {
namespace {

constexpr uint64_t kPathMax = 4096;      // bytes of a device path read
constexpr uint64_t kBelowCaller = 0x100;  // between the caller's stack pointer and the image's frame

Image* image_of(Machine& m, uint64_t handle) {
    for (Image& image : m.images)
        if (image.handle == handle && !image.unloaded) return &image;
    return nullptr;
}

// An image that ended or was unloaded: its memory, its clock's hooks and
// its handle are gone.
void forget(Machine& m, Image& image) {
    unload_image(m, image);
    m.handles.erase(image.handle);
    image.unloaded = true;
}

// The file path a device path names on the volume, or why it names none the
// machine serves (the run then stops).
bool file_named(Machine& m, uint64_t address, std::u16string* file) {
    std::vector<uint8_t> volume = volume_device_path();
    std::vector<uint8_t> prefix(volume.size() - 4);
    if (!guest_read(m, address, prefix.data(), prefix.size()) ||
        !std::equal(prefix.begin(), prefix.end(), volume.begin())) {
        stop(m, "LoadImage of a device path that is not the volume FS0:'s (at " + where(m, address) + ")");
        return false;
    }
    for (uint64_t at = address + prefix.size(); at - address < kPathMax;) {
        uint8_t node[4];
        if (!guest_read(m, at, node, 4)) break;
        uint16_t length = static_cast<uint16_t>(node[2] | node[3] << 8);
        if (node[0] == uefi::kEndPath && node[1] == uefi::kEndEntirePath) {
            if (file->empty()) break;
            return true;
        }
        if (node[0] != uefi::kMediaPath || node[1] != uefi::kFilePathNode || length < 6) break;
        std::u16string part;
        if (!guest_string16(m, at + 4, &part, (length - 4) / 2)) break;
        if (!file->empty() && file->back() != u'\\' && !part.empty() && part[0] != u'\\') file->push_back(u'\\');
        file->append(part);
        at += length;
    }
    stop(m, "LoadImage: the device path at " + where(m, address) +
                " is not the volume's followed by file path nodes and the end");
    return false;
}

// The host file of a path on the volume; false (the run stopped for an
// ambiguous name) when there is none.
bool host_file(Machine& m, const std::u16string& path, std::string* host) {
    std::vector<std::string> parts;
    if (!split_volume_path(path, &parts)) return false;
    emu::FolderEntry entry = volume_entry(m, parts, path);
    if (entry.kind != emu::FolderEntry::found) return false;
    *host = entry.host;
    return true;
}

}  // namespace

uint64_t load_image_service(Machine& m, const Args& a) {
    if (a[0] != 0 || a[3] != 0) {
        stop(m, std::string("LoadImage ") + (a[0] ? "for a boot option (BootPolicy)" : "from a buffer") +
                    " is not served: images are loaded from the volume by their file's device path");
        return status::kUnsupported;
    }
    if (!image_of(m, a[1])) {
        stop(m, "LoadImage for the parent " + emu::hex(a[1], 9) + ", an image handle the firmware did not give");
        return status::kInvalidParameter;
    }
    std::u16string path;
    std::string host;
    if (!file_named(m, a[2], &path)) return status::kInvalidParameter;
    if (!host_file(m, path, &host)) return status::kNotFound;
    const uint64_t slot = m.images.size() - 1;  // each image loaded so far has had one
    if (kChildren + kImageMax * (slot + 1) > kChildrenEnd) return status::kOutOfResources;
    Image child;
    child.name = host.substr(host.rfind('/') + 1);
    child.handle = kChildHandles + 0x10 * slot;
    if (!load_image(m, host, kChildren + kImageMax * slot, &child).empty()) return status::kLoadError;
    install_clock(m, child);
    uint64_t loaded = install_loaded_image(m, child, u"", a[1]);
    // No shell started it: its parameters are known and absent.
    m.handles[child.handle] = {protocol(uefi::kLoadedImageGuid, loaded, "EFI_LOADED_IMAGE_PROTOCOL"),
                               protocol(uefi::kShellParametersGuid, 0, "EFI_SHELL_PARAMETERS_PROTOCOL")};
    m.images.push_back(child);
    return answer64(m, a[5], child.handle, "LoadImage") ? status::kSuccess : status::kInvalidParameter;
}

uint64_t start_image_service(Machine& m, const Args& a) {
    Image* image = image_of(m, a[0]);
    if (!image || image == &m.images[0]) {
        stop(m, "StartImage of " + emu::hex(a[0], 9) + ", an image handle LoadImage did not give");
        return status::kInvalidParameter;
    }
    if (image->started) return status::kInvalidParameter;  // firmware starts an image once
    image->started = true;
    uc_context_alloc(m.uc, &image->caller);
    uc_context_save(m.uc, image->caller);
    image->exit_data_size = a[1];
    image->exit_data = a[2];
    m.running.push_back(static_cast<size_t>(image - m.images.data()));
    start_registers(m, *image, reg(m, UC_X86_REG_RSP) - kBelowCaller);
    return 0;
}

uint64_t unload_image_service(Machine& m, const Args& a) {
    Image* image = image_of(m, a[0]);
    if (!image || image == &m.images[0] || image->started) {
        stop(m, "UnloadImage of " + emu::hex(a[0], 9) + ", which is not an image LoadImage gave and StartImage did not run");
        return status::kInvalidParameter;
    }
    forget(m, *image);
    return status::kSuccess;
}

uint64_t exit_service(Machine& m, const Args& a) {
    if (a[0] != current_image(m).handle) {
        stop(m, "Exit of " + emu::hex(a[0], 9) + " from " + current_image(m).name + ", whose handle it is not");
        return status::kInvalidParameter;
    }
    if (a[2] != 0 || a[3] != 0) {
        stop(m, "Exit with exit data is not served");
        return status::kInvalidParameter;
    }
    return image_exit(m, a[1]);
}

uint64_t image_exit(Machine& m, uint64_t status) {
    if (m.running.size() == 1) {
        program_exit(m, status);
        return status;
    }
    Image& image = current_image(m);
    m.running.pop_back();
    uc_context_restore(m.uc, image.caller);
    uc_context_free(image.caller);
    image.caller = nullptr;
    // No exit data: the layer gives none.
    if (image.exit_data_size) answer64(m, image.exit_data_size, 0, "StartImage");
    if (image.exit_data) answer64(m, image.exit_data, 0, "StartImage");
    forget(m, image);
    return status;
}

}  // namespace qel::efiemu
