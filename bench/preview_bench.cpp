// Preview speed on the statement report: from the request (data set read again, window made,
// pages planned) to the window with its first page painted, for statements of a thousand and
// a million rows; painting a page near the end of a 27,000-page statement; and a text search
// through all of its pages.
#include "../tests/support/fake_statement.h"
#include "preview/page_cache.h"
#include "preview/page_search.h"
#include "preview/preview_page_view.h"
#include "preview/preview_window.h"
#include "reports/form2.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QImage>
#include <QPixmap>

namespace {

using namespace etb;

// A statement made on demand: per type (DEPENSE and RECETTE in turn) a total line, then 49
// detail lines of amounts with cents.
testing::FakeStatement generatedStatement(qint64 rows) {
    return testing::FakeStatement(rows, [](qint64 row) {
        const bool total = row % 50 == 0;
        return testing::StatementRow{
            total ? 0.0 : 1.0,
            (row / 50) % 2 ? QStringLiteral("RECETTE") : QStringLiteral("DEPENSE"),
            QStringLiteral("900"), QString::number(row % 50 + 100),
            total ? 4900.0 : 100.0 + double(row % 7) / 4};
    });
}

// What a preview request does up to its first page on screen, without waiting for the close.
void BM_RequestToFirstPage(benchmark::State& state) {
    testing::FakeStatement q1 = generatedStatement(state.range(0));
    reports::TForm2 form2(&q1);
    for (auto _ : state) {
        q1.close();
        q1.open();
        preview::PreviewWindow window(form2.QuickRep2);
        window.showAtOrigin();
        window.build();
        const QPixmap shown = window.grab();
        benchmark::DoNotOptimize(shown.cacheKey());
        state.counters["pages"] = window.pageCount();
        window.close();
    }
}
BENCHMARK(BM_RequestToFirstPage)
    ->Arg(1000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Jumping to a page far into a long statement and painting it; each iteration takes another
// page, so none comes from the window's cache of recent pages.
void BM_PaintPageNearTheEnd(benchmark::State& state) {
    testing::FakeStatement q1 = generatedStatement(1000000);
    q1.open();
    reports::TForm2 form2(&q1);
    preview::PreviewWindow window(form2.QuickRep2);
    window.showAtOrigin();
    window.build();
    const int target = std::min(27000, window.pageCount()) - 1;
    int step = 0;
    for (auto _ : state) {
        window.goToPage(target - (step++ % 500));
        const QPixmap page = window.pageView()->grab();
        benchmark::DoNotOptimize(page.cacheKey());
    }
    state.counters["pages"] = window.pageCount();
    state.counters["page"] = target + 1;
    window.close();
}
BENCHMARK(BM_PaintPageNearTheEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

// Searching the laid-out texts of every page of a 27,000-page statement for a text that is not
// there: the whole work the preview spreads over slices of its event loop.
void BM_SearchEveryPage(benchmark::State& state) {
    testing::FakeStatement q1 = generatedStatement(1000000);
    q1.open();
    reports::TForm2 form2(&q1);
    preview::PageCache pages(form2.QuickRep2);
    for (auto _ : state) {
        preview::PageSearch search;
        search.start(QStringLiteral("introuvable"), {}, pages.pageCount());
        while (search.step(pages, 1000)) {
        }
        benchmark::DoNotOptimize(search.found());
    }
    state.counters["pages"] = pages.pageCount();
}
BENCHMARK(BM_SearchEveryPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
