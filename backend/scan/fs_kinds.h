#pragma once
// What kind of file system a mounted folder holds, from its statfs magic number. Asked only where the
// device changes during a walk, so a mount point costs one extra call and an ordinary folder none.
namespace kelvara {

enum class FsClass {
    LocalDisk,  // a file system on a local block device (ext4, xfs, btrfs, vfat, ntfs, ...)
    Kernel,     // the kernel's own view of itself (proc, sysfs, cgroup, debugfs, ...): never walked
    Other,      // memory-only, network, FUSE, overlay of containers and anything unknown
};

FsClass classify_fs_magic(unsigned long magic);

// The class of the file system holding the open descriptor; Other when statfs fails.
FsClass classify_fs_of(int fd);

}  // namespace kelvara
