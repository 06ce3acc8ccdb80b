/*
 * Checks the progress window's title and fixed size, and that its picture depends on the asset
 * file. The second test writes or removes that file before it builds the window, then looks for
 * the picture's colour in a grab of it.
 */
#include "util/qt/HMProgressBar.h"

#include "util/qt/SolidAsset.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace hm::util {
namespace {

TEST(HMProgressBarTest, TitleAndFixedSize)
{
    HMProgressBar bar;
    EXPECT_EQ(bar.windowTitle(), QString::fromUtf8("Orvane \xC2\xB7 v1.3.3"));
    EXPECT_EQ(bar.size(), QSize(592, 96));
    EXPECT_EQ(bar.minimumSize(), bar.maximumSize());
}

TEST(HMProgressBarTest, ShowsTheBeakerPictureAndNothingWhenItIsMissing)
{
    const QColor beaker(10, 200, 30);
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present);
        if (present)
            test::writeSolidAsset(kBeakerPicture, beaker);
        else
            test::removeAsset(kBeakerPicture);
        HMProgressBar bar;
        const QImage shot = bar.grab().toImage();
        // Compared with `present`, one line demands the colour in one round and its absence in the
        // other.
        EXPECT_EQ(QColor(shot.pixel(bar.iconLabel->geometry().center())) == beaker, present);
        EXPECT_EQ(test::showsColour(shot, beaker), present);
    }
}

} // namespace
} // namespace hm::util
