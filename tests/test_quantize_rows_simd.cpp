// The vector soft quantization takes a row through planes of lightness a
// piece of pixels at a time, the last piece moved back when it is shorter
// than a vector. Rows wider than the kernel table's shapes cross those
// pieces: every variant must still give the scalar bytes there, and so must
// the soft threshold on the same widths.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "KernelCases.h"
#include "kernels/KernelTable.h"

namespace {

const QuorvantTest::KernelCase& CaseOf(const char* entry)
{
    for (const QuorvantTest::KernelCase& c : QuorvantTest::KernelCases())
        if (std::strcmp(c.entry, entry) == 0)
            return c;
    throw std::runtime_error(std::string("no kernel case for ") + entry);
}

TEST(QuantizeRowsSimd, RowsAcrossPiecesGiveTheScalarBytesInEveryVariant)
{
    // Interior pixels (width - 2): 512 + 3 (a last piece shorter than any
    // vector), 2 x 512 exactly, 2 x 512 + 5 (shorter than 8 lanes, not 4),
    // 3 x 512 + 382 (a full HD row).
    const std::vector<QuorvantTest::KernelShape> shapes = {{517, 3}, {1026, 3}, {1031, 2}, {1920, 3}};
    const Quorvant::KernelTable& scalar = Quorvant::ScalarKernelTable();
    for (const char* entry : {"softQuantizeRow", "softThresholdRow"}) {
        const QuorvantTest::KernelCase& c = CaseOf(entry);
        for (const Quorvant::KernelVariant& variant : Quorvant::KernelVariants())
            for (const QuorvantTest::KernelShape& shape : shapes)
                for (std::uint32_t seed = 1; seed <= 6; ++seed)
                    EXPECT_TRUE(c.run(*variant.table, shape, seed) == c.run(scalar, shape, seed))
                        << entry << " in " << variant.name << " on " << shape.width << "x" << shape.height << ", seed "
                        << seed;
    }
}

} // namespace
