// Queries on the CPU driver: supported types, timestamps and elapsed time from a compute encoder, occlusion in a render pass.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "device/Command.h"
#include "device/Compute.h"
#include "device/Pipeline.h"
#include "device/Query.h"
#include "device/Target.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "device/vulkan/VKQuery.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::DeviceGpuTest;
using VelkTest::LogCapture;

namespace {

const char *const vertex_source =
	"#version 450\n"
	"layout(location = 0) in vec2 in_position;\n"
	"void main() { gl_Position = vec4(in_position, 0.0, 1.0); }\n";

const char *const fragment_source =
	"#version 450\n"
	"layout(location = 0) out vec4 out_color;\n"
	"void main() { out_color = vec4(1.0); }\n";

class VKQueryGpuTest : public DeviceGpuTest {
protected:
	// draws a rectangle over the left half of a 64 x 64 target; the query is begun and ended around the draw
	void draw_half(Query *query, bool in_encoder) {
		// Builds and creates a pipeline for the vec2 positions and the RGBA8 target the draw uses.
		std::unique_ptr<Pipeline> pipeline(device->createPipeline(nullptr));
		pipeline->addAttribute(Pipeline::AttributePosition, FormatRGf32, 0, 0, 8);
		pipeline->setColorFormat(0, FormatRGBAu8n);
		ASSERT_TRUE(pipeline->createShaderGLSL(Shader::Vertex, vertex_source));
		ASSERT_TRUE(pipeline->createShaderGLSL(Shader::Fragment, fragment_source));
		ASSERT_TRUE(pipeline->create());
		// A 64 x 64 colour texture that the target clears and stores.
		Texture *color = device->createTexture2D(FormatRGBAu8n, 64, 64, Texture::FlagTarget);
		ASSERT_NE(color, nullptr);
		std::unique_ptr<Target> target(device->createTarget());
		target->setColorTexture(color, Target::OperationClear | Target::OperationStore);
		// When the query is not recorded in the render encoder, a compute encoder begins it before
		// the target pass and ends it after.
		std::unique_ptr<Compute> outside(in_encoder ? nullptr : device->createCompute());
		if(outside) EXPECT_TRUE(outside->beginQuery(query));
		ASSERT_TRUE(target->begin());
		{
			std::unique_ptr<Command> command(device->createCommand(target.get()));
			if(in_encoder) EXPECT_TRUE(command->beginQuery(query));
			command->setPipeline(pipeline.get());
			// Two triangles cover x from -1 to 0 over the full height. That is the left 32 of 64
			// columns, 32 x 64 = 2048 samples.
			const float vertices[] = { -1, -1, 0, -1, -1, 1, 0, -1, 0, 1, -1, 1 };
			command->setVertexData(0, vertices, sizeof(vertices));
			command->drawArrays(6);
			if(in_encoder) command->endQuery(query);
		}
		target->end();
		if(outside) outside->endQuery(query);
		outside.reset();
		ASSERT_TRUE(device->finish());
		// release() hands the pipeline to releasePipeline so the unique_ptr does not delete it as
		// well.
		device->releasePipeline(pipeline.release());
		delete color;
	}
};

} // namespace

TEST_F(VKQueryGpuTest, SupportedTypesAndNames) {
	VKAdapter *adapter = offscreen->getAdapter();
	// Support follows the adapter. The timestamp types need timestampComputeAndGraphics, Samples
	// needs occlusionQueryPrecise and Statistics needs pipelineStatisticsQuery, while Samples1 is
	// expected on every device. size is the byte count of one result.
	struct { Query::Type type; const char *name; uint32_t size; bool supported; } cases[] = {
		{ Query::TypeUnknown, "Unknown", 0, false },
		{ Query::TypeTime, "Time", 8, (bool)adapter->getLimits()->timestampComputeAndGraphics },
		{ Query::TypeClock, "Clock", 8, (bool)adapter->getLimits()->timestampComputeAndGraphics },
		{ Query::TypeSamples, "Samples", 4, (bool)adapter->getFeatures()->occlusionQueryPrecise },
		{ Query::TypeSamples1, "Samples1", 4, true },
		{ Query::TypeStatistics, "Statistics", 88, (bool)adapter->getFeatures()->pipelineStatisticsQuery },
	};
	for(const auto &c : cases) {
		EXPECT_STREQ(Query::getTypeName(c.type), c.name);
		EXPECT_EQ(Query::getTypeSize(c.type), c.size);
		EXPECT_EQ(device->hasQuery(c.type), c.supported) << c.name;
		LogCapture log;
		std::unique_ptr<Query> query(device->createQuery(c.type));
		EXPECT_EQ(query != nullptr, c.supported) << c.name;
		// For an unsupported type, createQuery returns null and logs the type name.
		if(!c.supported) EXPECT_TRUE(log.hasMessage(std::string("VKQuery::create(): unsupported ") + c.name + " query type\n")) << log.text;
	}
}

TEST_F(VKQueryGpuTest, TimeAndClockFromAComputeEncoder) {
	ASSERT_TRUE(device->hasQuery(Query::TypeTime));
	std::unique_ptr<Query> time(device->createQuery(Query::TypeTime));
	std::unique_ptr<Query> clock(device->createQuery(Query::TypeClock));
	ASSERT_NE(time, nullptr);
	ASSERT_NE(clock, nullptr);
	{
		LogCapture log;
		std::unique_ptr<Compute> compute(device->createCompute());
		// A Clock query can't be begun. The base class and the Vulkan class each log, in that
		// order.
		EXPECT_FALSE(compute->beginQuery(clock.get()));
		ASSERT_EQ(log.messages.size(), 2u) << log.text;
		EXPECT_EQ(log.messages[0].second, "Query::begin(): can't begin Clock query\n");
		EXPECT_EQ(log.messages[1].second, "VKQuery::begin(): can't begin query\n");
		EXPECT_TRUE(compute->beginQuery(time.get()));
		EXPECT_TRUE(time->isBegun());
		compute->endQuery(time.get());
		// The Clock query is only ended; the stamp read below shows it still records a timestamp.
		compute->endQuery(clock.get());
		EXPECT_TRUE(time->isEnded());
	}
	ASSERT_TRUE(device->finish());
	EXPECT_TRUE(time->isAvailable());
	bool status = false;
	uint64_t elapsed = time->getTime(true, &status);
	EXPECT_TRUE(status);
	// nothing ran between the two timestamps: well under a second
	EXPECT_LT(elapsed, 1000000u);
	uint64_t stamp = clock->getTime(true, &status);
	EXPECT_TRUE(status);
	// ~0 is what a failed read returns, so a recorded stamp must differ from it.
	EXPECT_NE(stamp, ~0ull);
	// a 32-bit read of a 64-bit result takes its low half and writes nothing past its value
	uint32_t low = clock->getSamples(true, &status);
	EXPECT_TRUE(status);
	EXPECT_EQ(low, (uint32_t)stamp);
	// a statistics read of a time query gets the time in its first counter
	Query::Statistics statistics = time->getStatistics(true, &status);
	// inputVertices receives the elapsed time, while a later counter such as clippingPrimitives
	// stays 0.
	EXPECT_EQ(statistics.inputVertices, elapsed);
	EXPECT_EQ(statistics.clippingPrimitives, 0u);
}

TEST_F(VKQueryGpuTest, DeviceQueriesRecordNothingWithoutResetSlots) {
	std::unique_ptr<Query> clock(device->createQuery(Query::TypeClock));
	ASSERT_NE(clock, nullptr);
	// No frame has reset slots for this query yet, so ending it records nothing. The read then
	// fails quietly with ~0 and status false.
	device->endQuery(clock.get());
	ASSERT_TRUE(device->finish());
	bool status = true;
	LogCapture log;
	EXPECT_EQ(clock->getTime(true, &status), ~0ull);
	EXPECT_FALSE(status);
	EXPECT_TRUE(log.messages.empty()) << log.text;
	// a query that never took slots has none to read
	std::unique_ptr<Query> fresh(device->createQuery(Query::TypeSamples1));
	// Unlike the read above, this one logs, because the query has no slots at all; the 32-bit
	// failure value is ~0u.
	EXPECT_EQ(fresh->getSamples(true, &status), ~0u);
	EXPECT_FALSE(status);
	EXPECT_TRUE(log.hasMessage("VKQuery::get(): query is null\n"));
}

TEST_F(VKQueryGpuTest, OcclusionCountsSamples) {
	ASSERT_TRUE(device->hasQuery(Query::TypeSamples));
	std::unique_ptr<Query> samples(device->createQuery(Query::TypeSamples));
	ASSERT_NE(samples, nullptr);
	draw_half(samples.get(), false);
	bool status = false;
	// The left half of the 64 x 64 target: 64 x 32 = 2048 samples.
	EXPECT_EQ(samples->getSamples(true, &status), 64u * 32u);
	EXPECT_TRUE(status);

	// inside a render encoder the slots must have been reset by the context: not yet here
	std::unique_ptr<Query> inside(device->createQuery(Query::TypeSamples));
	draw_half(inside.get(), true);
	// The failed read gives ~0u and status false.
	EXPECT_EQ(inside->getSamples(true, &status), ~0u);
	EXPECT_FALSE(status);

	// once the pool came round again its frame reset it, and the render encoder records the query
	VKContext *context = offscreen->getContext();
	// One flip per frame, so the context passes through all of its frames before the next draw.
	for(uint32_t i = 0; i < context->getNumFrames(); i++) ASSERT_TRUE(context->flip(true, true));
	draw_half(inside.get(), true);
	EXPECT_EQ(inside->getSamples(true, &status), 64u * 32u);
	EXPECT_TRUE(status);
}

TEST_F(VKQueryGpuTest, CopiesIntoBuffers) {
	std::unique_ptr<Query> samples(device->createQuery(Query::TypeSamples1));
	std::unique_ptr<Query> clock(device->createQuery(Query::TypeClock));
	std::unique_ptr<Query> time(device->createQuery(Query::TypeTime));
	draw_half(samples.get(), false);
	{
		std::unique_ptr<Compute> compute(device->createCompute());
		// Clock is only ended, and Time is begun and ended with nothing between.
		compute->endQuery(clock.get());
		compute->beginQuery(time.get());
		compute->endQuery(time.get());
	}
	std::vector<uint32_t> zeros(8, 0);
	// 32 zeroed bytes, room for 8 uint32 words.
	Buffer *buffer = device->createBuffer(Buffer::FlagSource, zeros.data(), 32);
	ASSERT_NE(buffer, nullptr);
	// stride 0: each result right after the one before
	Query *list[] = { samples.get(), clock.get() };
	// The copy starts at offset 4 with stride 0. The 4-byte Samples1 result fills bytes 4 to 8
	// (data[1]), and the 8-byte clock fills bytes 8 to 16 (data[2] and data[3]).
	ASSERT_TRUE(device->copyQueries(list, 2, buffer, 4, 0));
	{
		LogCapture log;
		// A clock copy at 28 needs bytes 28 to 36, which runs past the buffer's 32.
		EXPECT_FALSE(device->copyQuery(clock.get(), buffer, 28));
		EXPECT_TRUE(log.hasMessage("Query::copy(): invalid range 28-36 for " + std::string(buffer->getDescription().get()) + " buffer\n")) << log.text;
		// At offset 32 the Samples1 copy fails and logs from VKQuery::copy.
		EXPECT_FALSE(device->copyQuery(samples.get(), buffer, 32));
		EXPECT_TRUE(log.hasMessage("VKQuery::copy(): can't copy query\n"));
		log.clear();
		// A Time query is refused even at an offset whose range fits.
		EXPECT_FALSE(device->copyQuery(time.get(), buffer, 16));
		EXPECT_TRUE(log.hasMessage("VKQuery::copy(): can't copy Time query\n")) << log.text;
	}
	std::vector<uint32_t> data(8);
	ASSERT_TRUE(device->getBuffer(buffer, data.data(), 32));
	// Bytes 0 to 4 lie before the copy offset, so they stay zero.
	EXPECT_EQ(data[0], 0u);
	EXPECT_NE(data[1], 0u);
	// data[2] is the low half of the clock result and data[3] the high half.
	uint64_t stamp = (uint64_t)data[2] | ((uint64_t)data[3] << 32);
	EXPECT_EQ(stamp, clock->getTime());
	delete buffer;
}
