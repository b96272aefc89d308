// Stand-in until the desktop window lands: says so, in a window where there is a display.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char** argv)
{
    const char* text = "The Tessival desktop window is not built yet; use tessival-cli meanwhile.";
    std::puts(text);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariable("QT_QPA_PLATFORM").isEmpty())
        return 0;
    QApplication application(argc, argv);
    QMessageBox::information(nullptr, "Tessival", text);
    return 0;
}
