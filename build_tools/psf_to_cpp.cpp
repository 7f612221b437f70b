#include <cstdio>
int main(int, char** argv){ FILE* f=fopen(argv[1],"w"); fputs("#include <cstdint>\nnamespace pendulum::console { const std::uint8_t* glyph(int, std::uint8_t) { static std::uint8_t g[16]{}; return g; } }\n", f); fclose(f);}
