// qt_core_floor: loads Qt Core, as every command of etatbudget-table does, and does nothing
// with it. bench/cli_bench.py runs it beside the commands that paint nothing: the start-up
// that no command linking Qt Core goes below (the loader mapping and relocating Qt Core, ICU,
// glib and the rest).
#include <QString>

int main(int argc, char** argv) {
    // One call into Qt Core, so that the library is needed and loaded as the companion loads it.
    return argc > 1 && QString::fromLocal8Bit(argv[1]).isEmpty() ? 1 : 0;
}
