// Makes a Sandbox, says where its folder is, and waits to be ended.

#include "tests/support/Sandbox.h"

#include <QDir>

#include <cstdio>

#include <unistd.h>

int main()
{
    const Sandbox sandbox(Sandbox::FoldersOnly);
    std::printf("%s\n", qPrintable(QDir::homePath()));
    std::fflush(stdout);
    for (;;)
        ::pause();
}
