// A shared library that registers no test.
int Plain();
int Plain()
{
    return 1;
}
