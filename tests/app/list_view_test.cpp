// The contact list views: entry storage and its errors, selection, and what
// a person sees, checked pixel by pixel on an offscreen rendering.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <set>

#include "Exception.h"
#include "ListView.h"
#include "Look.h"

namespace velmora {
namespace {

// Every drawing test appends this address after a one-character mark.
const std::string kAddress = "kisi@example.com";
// Indexed by mark digit: 0 is black, 1 is red, 2 is green, 3 is blue. The comparisons mask these
// to their 24 colour bits.
const QRgb kMarkColour[] = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255)};

// Returns the message of the Exception the action raises, or "(nothing raised)". A missing raise
// then fails with readable text, and exceptions of other types are not caught.
std::string RaisedMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

// Equal images, or where the first difference lies.
::testing::AssertionResult SameImage(const QImage& actual, const QImage& expected) {
  // The size is checked first so that the pixel loop can index both images safely.
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << " vs "
                                         << expected.width() << "x" << expected.height();
  // Compares row by row, ignoring the alpha byte, and reports only the first differing pixel.
  for (int y = 0; y < actual.height(); ++y)
    for (int x = 0; x < actual.width(); ++x)
      if ((actual.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex
                                             << (actual.pixel(x, y) & 0xFFFFFF) << ", expected "
                                             << (expected.pixel(x, y) & 0xFFFFFF);
  return ::testing::AssertionSuccess();
}

// Each test gets a fresh view named FL with a null parent.
class ListViewTest : public ::testing::Test {
 protected:
  ListViewTest() : view(QStringLiteral("FL"), nullptr) {
    // The application look is applied before any test reads the palette or renders.
    ApplyApplicationLook();
    // At 97 pixels high, eight rows fit, as one of the tests below expects.
    view.resize(121, 97);
  }

  // Shown views are exposed before anything is rendered. A failed ASSERT here returns from Show
  // only, not from the test.
  void Show() {
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The only window takes the focus: the tests that want it set it again.
    view.clearFocus();
    QApplication::processEvents();
  }

  // Pending events are handled so that the grab shows current layout and painting. The image is
  // converted to RGB32 to match Expected's format.
  QImage Render() {
    QApplication::processEvents();
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // The colours found inside row `row`, away from its edge (where a focus
  // rectangle would be).
  std::set<QRgb> RowColours(const QImage& image, int row) {
    std::set<QRgb> colours;
    // This skips the row's top and bottom lines and the image's outer columns. For row 2 it scans
    // y from 2h+1 to 3h−2, where h is kListRowHeight.
    for (int y = row * kListRowHeight + 1; y < (row + 1) * kListRowHeight - 1; ++y)
      for (int x = 1; x < image.width() - 1; ++x) colours.insert(image.pixel(x, y) & 0xFFFFFF);
    return colours;
  }

  // These are active-group colours masked to 24 bits, like the pixels they are compared with.
  QRgb Base() const { return view.palette().color(QPalette::Active, QPalette::Base).rgb() & 0xFFFFFF; }
  QRgb Highlight() const { return view.palette().color(QPalette::Active, QPalette::Highlight).rgb() & 0xFFFFFF; }

  // The text as it must look: at the row's top-left, no margin, not elided,
  // cut at the right edge.
  QImage Expected(const QString& text, QRgb colour, QRgb background, int width) {
    // One row-high image with the text drawn at (0,0), top-left, as a single line. drawText clips
    // at the width, so long text is cut rather than elided.
    QImage image(width, kListRowHeight, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    painter.setFont(ListFont());
    painter.setPen(QColor(colour));
    painter.drawText(QRect(0, 0, width, kListRowHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    return image;
  }

  ListView view;
};

TEST_F(ListViewTest, KeepsEntriesInOrderOfAppendingDuplicatesIncluded) {
  // The duplicate "2zed" is stored twice, and the order follows the appends, not the text.
  for (const char* entry : {"2zed", "0abc", "2zed"}) view.Append(entry);
  ASSERT_EQ(view.Count(), 3);
  EXPECT_EQ(view.EntryAt(0), "2zed");
  EXPECT_EQ(view.EntryAt(1), "0abc");
  EXPECT_EQ(view.EntryAt(2), "2zed");
  // Deleting index 0 moves the later entries up by one.
  view.DeleteAt(0);
  EXPECT_EQ(view.EntryAt(0), "0abc");
  view.Clear();
  EXPECT_EQ(view.Count(), 0);
}

TEST_F(ListViewTest, IndexesOutOfBoundsRaiseWithTheIndex) {
  view.Append("0a");
  view.Append("0b");
  // With two entries, 2 is one past the end and -1 is before the start. Both raise with the index
  // quoted.
  EXPECT_EQ(RaisedMessage([&] { view.EntryAt(5); }), "List index out of bounds (5)");
  EXPECT_EQ(RaisedMessage([&] { view.EntryAt(2); }), "List index out of bounds (2)");
  EXPECT_EQ(RaisedMessage([&] { view.EntryAt(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(RaisedMessage([&] { view.DeleteAt(2); }), "List index out of bounds (2)");
  // The failed DeleteAt removed nothing.
  EXPECT_EQ(view.Count(), 2);
}

TEST(ListViewCapacity, AFullViewRaisesAndAddsNothing) {
  // Built with a third argument of 2, this view takes two entries. The third Append raises and
  // keeps the two already there.
  ListView full(QStringLiteral("BL"), nullptr, 2);
  full.Append("1a");
  full.Append("1b");
  EXPECT_EQ(RaisedMessage([&] { full.Append("1c"); }), "Unable to insert a line");
  EXPECT_EQ(full.Count(), 2);
  EXPECT_EQ(full.EntryAt(1), "1b");
}

TEST_F(ListViewTest, SelectedMeansASelectedRowNotTheFocusedOne) {
  for (const char* entry : {"0a", "0b", "0c"}) view.Append(entry);
  Show();
  EXPECT_EQ(view.SelectedIndex(), -1);
  // Making row 0 current with NoUpdate gives the view a focused row but selects nothing, so
  // SelectedIndex stays -1.
  view.setFocus(Qt::TabFocusReason);
  view.selectionModel()->setCurrentIndex(view.model()->index(0, 0), QItemSelectionModel::NoUpdate);
  EXPECT_EQ(view.SelectedIndex(), -1);
  view.selectionModel()->select(view.model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(view.SelectedIndex(), 1);
  view.selectionModel()->select(view.model()->index(2, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(view.SelectedIndex(), 2);
  EXPECT_EQ(view.selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_F(ListViewTest, EachMarkDrawsTheAddressInItsColourWithoutTheMark) {
  for (char mark : {'0', '1', '2', '3'}) view.Append(mark + kAddress);
  Show();
  const QImage image = Render();
  const int width = image.width();
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    // Inside each row only the base colour and that row's mark colour appear, and the mark
    // character itself is not drawn.
    EXPECT_EQ(RowColours(image, row), (std::set<QRgb>{Base(), kMarkColour[row] & 0xFFFFFF}));
    const QImage expected =
        Expected(QString::fromStdString(kAddress), kMarkColour[row], Base(), width);
    EXPECT_TRUE(SameImage(image.copy(0, row * kListRowHeight, width, kListRowHeight), expected));
  }
  // Row 5 lies below the four entries and holds only the base colour.
  EXPECT_EQ(RowColours(image, 5), std::set<QRgb>{Base()});
}

TEST_F(ListViewTest, OnlyTheFirstCharacterIsTheMark) {
  // Mark '2' makes the text green, and the following '1' is drawn as text.
  view.Append("21abc");
  Show();
  const QImage image = Render();
  EXPECT_TRUE(SameImage(image.copy(0, 0, image.width(), kListRowHeight), Expected(QStringLiteral("1abc"), kMarkColour[2], Base(), image.width())));
}

// An address in UTF-8 and the same address from a legacy server in
// Windows-1254 draw the same letters.
TEST_F(ListViewTest, AddressesReadAsUtf8OrWindows1254ByteByByte) {
  // The first entry has ç as the two bytes C3 A7, the second as the single byte E7.
  view.Append("0\xC3\xA7i\xC3\xA7" "ek@example.com");
  view.Append("0\xE7i\xE7" "ek@example.com");
  Show();
  const QImage image = Render();
  const QImage expected = Expected(QString::fromUtf8("çiçek@example.com"), kMarkColour[0], Base(), image.width());
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    EXPECT_TRUE(SameImage(image.copy(0, row * kListRowHeight, image.width(), kListRowHeight), expected));
  }
}

TEST_F(ListViewTest, ASelectedRowKeepsItsMarkColourOnTheHighlight) {
  view.Append("3" + kAddress);
  view.Append("0" + kAddress);
  Show();
  // Each turn selects one row and clears the other: row 0 has mark 3 (blue), row 1 has mark 0
  // (black).
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    view.selectionModel()->select(view.model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    const QImage image = Render();
    const QRgb mark = kMarkColour[row == 0 ? 3 : 0] & 0xFFFFFF;
    EXPECT_EQ(RowColours(image, row), (std::set<QRgb>{Highlight(), mark}));
    EXPECT_TRUE(SameImage(image.copy(0, row * kListRowHeight, image.width(), kListRowHeight), Expected(QString::fromStdString(kAddress), mark, Highlight(), image.width())));
  }
}

TEST_F(ListViewTest, ALongAddressIsCutAtTheRightEdgeWithoutHorizontalScrolling) {
  // At 19 + 200 + 12 = 231 characters, the address is far wider than the 121-pixel view.
  const std::string longAddress = "cok.uzun.bir.adres." + std::string(200, 'w') + "@example.com";
  view.Append("1" + longAddress);
  Show();
  const QImage image = Render();
  EXPECT_TRUE(SameImage(image.copy(0, 0, image.width(), kListRowHeight), Expected(QString::fromStdString(longAddress), kMarkColour[1], Base(), image.width())));
  // The view does not scroll sideways: the horizontal bar is hidden and its range is zero.
  EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
  EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
}

TEST_F(ListViewTest, EightRowsFitAndTheNinthBringsTheVerticalScrollBar) {
  Show();
  // Eight rows are appended after the view is shown, so the scroll bar appears or not during live
  // layout.
  for (int i = 0; i < 8; ++i) view.Append("0row" + std::to_string(i));
  QApplication::processEvents();
  EXPECT_FALSE(view.verticalScrollBar()->isVisible());
  view.Append("0row8");
  QApplication::processEvents();
  EXPECT_TRUE(view.verticalScrollBar()->isVisible());
  // The ninth row adds a scroll bar but does not grow the view.
  EXPECT_EQ(view.height(), 97);
}

TEST_F(ListViewTest, EntriesWithoutAValidMarkDrawInTheTextColour) {
  // Even "x", which is not a digit 0 to 3, is dropped as the mark. An empty entry and "0" alone
  // draw empty rows, and "9abc" draws "abc".
  for (const char* entry : {"x@y", "", "0", "9abc"}) view.Append(entry);
  Show();
  const QImage image = Render();
  const QRgb text = view.palette().color(QPalette::Active, QPalette::Text).rgb() & 0xFFFFFF;
  EXPECT_TRUE(SameImage(image.copy(0, 0, image.width(), kListRowHeight), Expected(QStringLiteral("@y"), text, Base(), image.width())));
  EXPECT_EQ(RowColours(image, 1), std::set<QRgb>{Base()});
  EXPECT_EQ(RowColours(image, 2), std::set<QRgb>{Base()}) << "a mark alone draws an empty row";
  EXPECT_TRUE(SameImage(image.copy(0, 3 * kListRowHeight, image.width(), kListRowHeight), Expected(QStringLiteral("abc"), text, Base(), image.width())));
}

TEST_F(ListViewTest, FocusRectangleMarksTheFocusedRowOrTheFirstPlaceOfAnEmptyView) {
  Show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  view.setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(view.hasFocus());
  // Dots on every other pixel of the first row's edge, by inversion. Checked
  // along the right part of the row, where no text reaches.
  const auto edgeInverted = [&](const QImage& image, QRgb background) {
    const int right = image.width() - 1;
    const auto dotted = [&](int x, int y) {
      // Pixels where x+y is even must be the inverted background, and the others the background
      // itself. On a white base, for example, the even pixels are black.
      const QRgb want = ((x + y) & 1) == 0 ? (~background & 0xFFFFFF) : background;
      return (image.pixel(x, y) & 0xFFFFFF) == want;
    };
    for (int x = right - 8; x <= right; ++x)
      if (!dotted(x, 0) || !dotted(x, kListRowHeight - 1)) return false;
    for (int y = 0; y < kListRowHeight; ++y)
      if (!dotted(right, y)) return false;
    return true;
  };
  // With no entries, the focused view still draws the rectangle where row 0 would be.
  EXPECT_TRUE(edgeInverted(Render(), Base())) << "empty focused view";
  view.Append("0" + kAddress);
  // The row is made current without being selected, so the rectangle shows focus alone.
  view.selectionModel()->setCurrentIndex(view.model()->index(0, 0), QItemSelectionModel::NoUpdate);
  const QImage image = Render();
  EXPECT_TRUE(edgeInverted(image, Base())) << "focused row, not selected";
  EXPECT_EQ(view.SelectedIndex(), -1);
  // The pixel at (1, h+1) lies inside the empty second row's place.
  EXPECT_EQ(image.pixel(1, kListRowHeight + 1) & 0xFFFFFF, Base()) << "below the row nothing is drawn";
}

// A download appends tens of thousands of entries between two turns of the
// event loop, and the view lays out all its rows again whenever rows are
// announced to it: the rows announced over a burst must stay a small multiple
// of the burst, grow while it runs, and all show once the loop has turned.
TEST_F(ListViewTest, ABurstIsAnnouncedInFewGrowingStepsAndWhollyOnceTheLoopTurns) {
  Show();
  long long rowsLaidOut = 0;
  // Adds last+1 for each announcement. If rows are announced at the end, this is the row count
  // after that announcement.
  QObject::connect(view.model(), &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex&, int, int last) { rowsLaidOut += last + 1; });
  constexpr int kBurst = 100000;
  for (int i = 0; i < kBurst; ++i) view.Append("0row" + std::to_string(i));
  EXPECT_EQ(view.Count(), kBurst);
  EXPECT_EQ(view.EntryAt(kBurst - 1), "0row" + std::to_string(kBurst - 1));
  // Announcing each entry alone would sum 1 + 2 + … + 100,000, about 5e9, whereas growing steps
  // stay within six times the burst.
  EXPECT_LE(rowsLaidOut, 6LL * kBurst) << "one announcement per entry would be " << 5e9;
  // More than half the rows are already announced before the event loop turns.
  EXPECT_GT(view.model()->rowCount(), kBurst / 2) << "the rows grow while the burst runs";
  // The loop is turned twice before every row must have been announced.
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_EQ(view.model()->rowCount(), kBurst);
  view.scrollToBottom();
  QApplication::processEvents();
  // After scrolling to the bottom, a point just inside the eighth visible row finds the last
  // entry.
  EXPECT_EQ(view.indexAt(QPoint(1, 7 * kListRowHeight + 1)).row(), kBurst - 1) << "the last row is the eighth shown";
}

// Entries not yet announced are read and removed like the others; the view
// keeps its rows, and the entries behind move up.
TEST_F(ListViewTest, EntriesNotYetShownAreReadAndDeletedInPlace) {
  // Right after the appends, the model holds exactly this many rows and the other 20 entries are
  // not yet announced.
  const int shownAtOnce = ListEntryModel::kRowsAnnouncedAtOnce;
  for (int i = 0; i < shownAtOnce + 20; ++i) view.Append("0e" + std::to_string(i));
  ASSERT_EQ(view.model()->rowCount(), shownAtOnce);
  // Deleting an unannounced entry leaves the row count as it was. Its index now reads the entry
  // that followed it.
  view.DeleteAt(shownAtOnce + 5);
  EXPECT_EQ(view.model()->rowCount(), shownAtOnce);
  EXPECT_EQ(view.EntryAt(shownAtOnce + 5), "0e" + std::to_string(shownAtOnce + 6));
  // Deleting an announced row takes one row away from the model.
  view.DeleteAt(0);
  EXPECT_EQ(view.model()->rowCount(), shownAtOnce - 1);
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_EQ(view.model()->rowCount(), view.Count());
  // 20 extra entries minus the two deleted leave shownAtOnce + 18.
  ASSERT_EQ(view.Count(), shownAtOnce + 18);
  // Every row, once announced, shows exactly the stored entry, mark included.
  for (int row = 0; row < view.Count(); ++row)
    ASSERT_EQ(view.model()->index(row, 0).data().toString().toStdString(), view.EntryAt(row)) << row;
}

}  // namespace
}  // namespace velmora
