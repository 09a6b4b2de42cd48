#include <Teluv/TestVisitor.h>

namespace Teluv
{

TestVisitor::~TestVisitor() = default;

} // namespace Teluv
