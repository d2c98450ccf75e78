// A process in which the kernel refuses unnamed files (open with O_TMPFILE
// fails with EOPNOTSUPP), as a file system without them (NFS, vfat, FUSE)
// does: a seccomp filter, which any user may install on his own process and
// which its programs keep across exec. For tests of what runs on such file
// systems, without mounting one.
#pragma once

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#if defined(__x86_64__)
#define KORVI_TEST_SECCOMP_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define KORVI_TEST_SECCOMP_ARCH AUDIT_ARCH_AARCH64
#endif

// Whether RefuseTmpfile can work on this machine's architecture.
inline bool CanRefuseTmpfile() {
#ifdef KORVI_TEST_SECCOMP_ARCH
    return true;
#else
    return false;
#endif
}

// Installs the filter in this process (a child after fork: it makes only
// system calls); false when it could not. glibc's open is openat, its flags
// the third argument; openat2 (flags in a struct the filter cannot read) is
// refused as a kernel without it would.
inline bool RefuseTmpfile() {
#ifdef KORVI_TEST_SECCOMP_ARCH
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr unsigned kFlagsLow = offsetof(seccomp_data, args[2]);
#else
    constexpr unsigned kFlagsLow = offsetof(seccomp_data, args[2]) + 4;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, KORVI_TEST_SECCOMP_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsLow),
        // __O_TMPFILE: O_TMPFILE without the O_DIRECTORY it comes with.
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    return false;
#endif
}
