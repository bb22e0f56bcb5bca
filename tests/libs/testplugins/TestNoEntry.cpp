// A library that is no plugin: it lacks the KorvelPlugin entry.
extern "C" __attribute__((visibility("default"))) int KorvelTestNotAPlugin()
{
    return 1;
}
