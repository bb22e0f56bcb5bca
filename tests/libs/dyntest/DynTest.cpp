// A tiny library that the loader tests open by path.
namespace {
int g_counter = 0;
}

extern "C" __attribute__((visibility("default"))) int KorvelDynTestAdd(int a, int b)
{
    return a + b;
}

extern "C" __attribute__((visibility("default"))) int* KorvelDynTestCounter()
{
    return &g_counter;
}
