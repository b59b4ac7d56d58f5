// The particle-system family's shared random tables, filled by the first model made:
// two models made on two threads at once fill them exactly once. Run under
// ThreadSanitizer (-DZDK_SANITIZE_THREAD=ON) this finds a fill that is not guarded.
// A program of its own, so no earlier test has filled the tables already.
#include "WModel_ParticleSystem.h"

#include "MMisc.h"
#include "MRTC_Exception.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

TEST(ParticleSystemTables, TwoThreadsMakingModelsFillThemOnce)
{
	// No texture context is registered: each construction fills the tables first,
	// then fails on the missing context.
	std::atomic<int> nReady(0), nThrown(0);
	auto Make = [&]() {
		nReady++;
		while (nReady.load() < 2)
		{
		}
		try
		{
			TPtr<CXR_Model_ParticleSystem> sp = new CXR_Model_Particles_FireWall;
		}
		catch (CCException& _Ex)
		{
			if (std::string(_Ex.GetMessage()) == "No texture-context available.")
				nThrown++;
		}
	};
	std::thread A(Make), B(Make);
	A.join();
	B.join();
	EXPECT_EQ(nThrown.load(), 2);

	// Filled by one of the new threads, whose generator starts at seed 1 (41, 18467,
	// 6334, 26500, ...): a float entry and then an integer entry per index.
	const fp32* pR = CXR_Model_ParticleSystem::RandTable();
	const int32* pB = CXR_Model_ParticleSystem::RandByteTable();
	EXPECT_FLOAT_EQ(pR[0], 41.0f / 32767.0f);
	EXPECT_EQ(pB[0], 143); // 18467 / 32767 x 255 = 143.7
	EXPECT_FLOAT_EQ(pR[1], 6334.0f / 32767.0f);
	EXPECT_EQ(pB[1], 206); // 26500 / 32767 x 255 = 206.2
	for (int i = 0; i < PARTICLESYSTEM_TABLESIZE; i++)
	{
		ASSERT_GE(pR[i], 0.0f);
		ASSERT_LE(pR[i], 1.0f);
		ASSERT_GE(pB[i], 0);
		ASSERT_LE(pB[i], 255);
	}
	EXPECT_EQ(CXR_Model_ParticleSystem::R(512 + 1), pR[1]); // indices masked with 511
	EXPECT_EQ(CXR_Model_ParticleSystem::B(-511), pB[1]);

	// A later model on this thread, whose generator has moved on, changes nothing.
	std::vector<fp32> lBefore(pR, pR + PARTICLESYSTEM_TABLESIZE);
	for (int i = 0; i < 7; i++)
		MRTC_Rand();
	try
	{
		TPtr<CXR_Model_ParticleSystem> sp = new CXR_Model_Particles_Blood;
	}
	catch (CCException&)
	{
	}
	EXPECT_EQ(memcmp(lBefore.data(), pR, sizeof(fp32) * PARTICLESYSTEM_TABLESIZE), 0);
}
