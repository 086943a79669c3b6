// Preloaded into the programs of `make check-races`. Qt starts child processes with clone() and
// CLONE_VM | CLONE_VFORK: the child runs in the parent's memory until it executes the program,
// and ThreadSanitizer's state of the parent thread is changed by the child's intercepted calls,
// after which that thread's locks are no longer seen (its later accesses are reported as races).
// Without CLONE_VM the child runs in a copy, as after fork(); the parent still waits for it to
// execute the program.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const auto real = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    // The optional arguments, passed on as they came: glibc reads each only when a flag asks for it.
    va_list rest;
    va_start(rest, arg);
    auto *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    auto *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    if ((flags & CLONE_VFORK) != 0)
        flags &= ~CLONE_VM;
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
