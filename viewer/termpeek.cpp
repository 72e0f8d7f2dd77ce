// termpeek: lists the terms of an energy-profile file and prints chosen columns.
#include <cstdio>
int main(int, char**) { std::printf("termpeek\n"); return 0; }
