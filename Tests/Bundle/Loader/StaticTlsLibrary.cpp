// A library built as some plug-ins and their helpers are: 1,024 bytes of initial-exec
// thread-locals, which glibc must find in the static room it keeps for the libraries a process
// loads after its start, or refuse to load the library.
#include <cstddef>

// Exported, so that the block stays whole whatever the function below uses of it.
extern "C" {
__attribute__((visibility("default"), tls_model("initial-exec"))) thread_local unsigned char qelTestStaticTlsBlock[1024];
}

// Writes the calling thread's block and sums it: the storage is there and is the thread's own.
extern "C" __attribute__((visibility("default"))) unsigned qelTouchStaticTls(unsigned char seed)
{
    unsigned char* const block = qelTestStaticTlsBlock;
    for (size_t i = 0; i < sizeof qelTestStaticTlsBlock; ++i) block[i] = static_cast<unsigned char>(seed + i);
    asm volatile("" : : "r"(block) : "memory");
    unsigned sum = 0;
    for (size_t i = 0; i < sizeof qelTestStaticTlsBlock; ++i) sum += block[i];
    return sum;
}
