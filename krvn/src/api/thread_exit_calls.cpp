// Functions run on a library thread before it ends.
#include "krvn.h"
#include "solve/thread_exit.h"

int KRVNatthreadexit(void (*f)(void *data), void *data)
{
    return krvn::at_thread_exit(f, data) ? 0 : 1;
}
