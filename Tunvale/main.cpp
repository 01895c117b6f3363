#include <QtCore/QCoreApplication>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::fprintf(stderr, "tunvale: the packet tunnel is not built yet\n");
    return 1;
}
