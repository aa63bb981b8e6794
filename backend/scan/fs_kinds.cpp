#include "fs_kinds.h"

#include <sys/vfs.h>

#include <algorithm>
#include <iterator>

namespace kelvara {

namespace {
// Magic numbers as linux/magic.h and the file systems' own sources define them; written out because not
// every one of them is in the kernel headers Debian ships.
constexpr unsigned long kKernel[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x1cd1,      // devpts
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x64626720,  // debugfs
    0x73636673,  // securityfs
    0x74726163,  // tracefs
    0x6165676c,  // pstore
    0xcafe4a11,  // bpf
    0xf97cff8c,  // selinuxfs
    0x43415d53,  // smackfs
    0x62656570,  // configfs
    0xde5e81e4,  // efivarfs
    0x42494e4d,  // binfmt_misc
    0x65735543,  // fusectl
    0x19800202,  // mqueue
    0x6e736673,  // nsfs
    0x50495045,  // pipefs
    0x534f434b,  // sockfs
};
constexpr unsigned long kLocalDisk[] = {
    0xef53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683e,  // btrfs
    0xf2f52010,  // f2fs
    0x4d44,      // vfat, msdos
    0x2011bab0,  // exfat
    0x5346544e,  // ntfs, ntfs3
    0x2fc12fc1,  // zfs
    0x3153464a,  // jfs
    0x52654973,  // reiserfs
    0x482b,      // hfsplus
    0x4244,      // hfs
    0x15013346,  // udf
    0x9660,      // iso9660
    0xca451a4e,  // bcachefs
    0x3434,      // nilfs2
    0x00011954,  // ufs
};

bool in(const unsigned long* first, const unsigned long* last, unsigned long magic) {
    return std::find(first, last, magic) != last;
}
}  // namespace

FsClass classify_fs_magic(unsigned long magic) {
    // The kernel reports f_type sign-extended on some architectures: compare the low 32 bits.
    magic &= 0xffffffffUL;
    if (in(std::begin(kKernel), std::end(kKernel), magic)) return FsClass::Kernel;
    if (in(std::begin(kLocalDisk), std::end(kLocalDisk), magic)) return FsClass::LocalDisk;
    return FsClass::Other;
}

FsClass classify_fs_of(int fd) {
    struct statfs st {};
    if (fstatfs(fd, &st) != 0) return FsClass::Other;
    return classify_fs_magic(static_cast<unsigned long>(st.f_type));
}

}  // namespace kelvara
