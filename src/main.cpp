#include <cstdio>

int main() {
    std::fputs("vorlix 0.1.1\n", stdout);
    return 0;
}
