/*
 * Sets up a main window over a small generated picture, with stylets and settings that the test
 * chooses. The constructor first loads the stylets, replaces the stored settings, removes the
 * user's categories file and fixes the screen area, and only then creates the window and hands it
 * the picture. The destructor takes the window down before it resets the screen area and lets go
 * of the picture.
 */
#include "MainWindowFixture.h"

#include "SmallLooks.h"

#include "tincture/Image.h"

#include <QRect>
#include <QSettings>

#include <cstdint>
#include <filesystem>

namespace hm::test {

namespace {

// Red follows x, green follows y, blue is half way: every pixel differs from its
// neighbours and none is at either end of the scale.
ImagePtr makeInput(PixelPool& pool, const ColorMode& mode, int width, int height)
{
    ImagePtr image = Image::createAtOrigin(pool, {width, height}, mode);
    const double full = mode.maxValue;
    const bool wide = mode.bytesPerSample == 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double rgb[3] = {0.1 + 0.8 * x / width, 0.1 + 0.8 * y / height, 0.5};
            std::uint8_t* p = image->pixelAt(x, y);
            for (int c = 0; c < 3; ++c) {
                // The cast cuts off the fraction, so adding 0.5 rounds to nearest: with a maximum
                // of 255, blue is 127.5 + 0.5 = 128.
                if (wide)
                    reinterpret_cast<std::uint16_t*>(p)[c] = std::uint16_t(rgb[c] * full + 0.5);
                else
                    p[c] = std::uint8_t(rgb[c] * full + 0.5);
            }
        }
    return image;
}

} // namespace

std::string mainWindowStylets()
{
    const std::string basics =
        stylet("basics", "basics", numberKnob("brightness", "Brightness", 0, 1, 0, 100, 0),
               "<in id=\"in\"/><curves id=\"bright\" source=\"in\"><rgb>0,0;128,200;255,255</rgb>"
               "<amount source=\"brightness\">0</amount></curves><out source=\"bright\"/>");
    std::string looks = warmAndCoolStylets();
    const std::string open = "<stylets>\n";
    // Inserting right behind the opening tag puts the basics stylet ahead of the warm and cool
    // ones.
    looks.insert(looks.find(open) + open.size(), basics + "\n");
    return looks;
}

MainWindowFixture::MainWindowFixture(const Options& options)
{
    stylets.write("looks.stylet", options.basics ? mainWindowStylets() : warmAndCoolStylets());
    stylets.load();
    {
        QSettings s(QStringLiteral("Hollowmere!"), QStringLiteral("Orvane"));
        // Clearing first keeps values stored by an earlier test from reaching this window.
        s.clear();
        for (const auto& [key, value] : options.settings)
            s.setValue(key, value);
    }
    std::filesystem::remove(PathHelper::toPath(paths.userCategoriesFile));
    // A fixed area makes the window's layout independent of the screen the tests run on.
    MainWindow::setAvailableScreenArea(QRect(0, 0, 1920, 1040));
    input = makeInput(engine()->pixelPool(), options.colorMode, options.width, options.height);
    window = std::make_unique<MainWindow>(&result, engine(), std::vector<std::uint8_t>(), paths, options.colorMode);
    window->addInputImage(input, options.width, options.height, "fixture input");
}

MainWindowFixture::~MainWindowFixture()
{
    window.reset();
    MainWindow::setAvailableScreenArea(QRect());
    input.reset();
}

} // namespace hm::test
