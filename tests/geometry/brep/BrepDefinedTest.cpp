// Every operation the mesh and brep headers declare has a body in its library, so that no caller fails to link.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

TEST(GeometryDefined, EveryDeclaredOperationIsDefined) {
	ASSERT_TRUE(VelkTest::requireTool(VelkTest::python()));
	ASSERT_TRUE(VelkTest::requireTool("nm"));
	for(const char *folder : { "mesh", "brep" }) {
		const std::string library = std::string(VELK_BINARY_DIR) + "/libvelk_" + folder + ".a";
		const std::string headers = VelkTest::sourcePath(std::string("../geometry/") + folder);
		VelkTest::CommandResult result = VelkTest::run({ VelkTest::python(), VelkTest::sourcePath("geometry/defined_operations.py"), headers, library });
		EXPECT_EQ(result.status, 0) << folder << ":\n" << result.out << result.err;
		EXPECT_NE(result.out.find("checked"), std::string::npos) << result.out;
	}
}
