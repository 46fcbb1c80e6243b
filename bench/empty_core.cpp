// The baseline of qm560-cli's start-up: an empty QCoreApplication program.
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return 0;
}
