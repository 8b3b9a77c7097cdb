/*
 * Marks for ThreadSanitizer, through one shared token, that what a thread wrote before releasing
 * is visible to the thread that acquires; in other builds both calls are empty.
 */
#include "platform/thread_handover.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace velorin {

namespace {

#if defined(__SANITIZE_THREAD__)
char handOverToken;
#endif

} // namespace

void handOverToThread()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&handOverToken);
#endif
}

void takeOverFromThread()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&handOverToken);
#endif
}

} // namespace velorin
