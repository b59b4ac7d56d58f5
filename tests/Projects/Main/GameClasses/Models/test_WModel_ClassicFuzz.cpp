// The classic effects on the effect fuzz target: every class of theirs is in the
// target's list, and each runs clean on its bench with ordinary, missing and extreme
// anim-state numbers and creation texts. The bench's textures have no container, so
// the particle-system family stops at its construction there (a CCException, which
// the target catches); its frames under such numbers are tested with its own fixture.
#include "fuzz_EffectModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
const char* const g_lClassic[] = {"CXR_Model_Particles_TorchFire", "CXR_Model_Particles_FireWall",
	"CXR_Model_Particles_SmallFire", "CXR_Model_Particles_InfernoFlare", "CXR_Model_Particles_Sparkles",
	"CXR_Model_Particles_Explosion", "CXR_Model_Particles_Teleporter", "CXR_Model_Particles_Explosion2",
	"CXR_Model_Particles_Explosion2b", "CXR_Model_Particles_Blood", "CXR_Model_Flames", "CXR_Model_Fire",
	"CXR_Model_Fire_Ext", "CXR_Model_FireTorch", "CXR_Model_Smoke", "CXR_Model_Trail", "CXR_Model_MagicTrail",
	"CXR_Model_DoubleTrail", "CXR_Model_BoltTrail", "CXR_Model_TraceLight2", "CXR_Model_Explosion",
	"CXR_Model_Glimmer", "CXR_Model_Glimmer2", "CXR_Model_Fuse", "CXR_Model_FuseSparks"};

int ClassIndex(const char* _pClass)
{
	for (int i = 0; i < NFuzzEffectModel::g_nFxModelClasses; i++)
		if (std::string(NFuzzEffectModel::g_lFxModelClasses[i]) == _pClass)
			return i;
	return -1;
}
} // namespace

TEST(ClassicEffectsFuzz, EveryClassRunsCleanOnTheBench)
{
	const struct
	{
		float m_Time, m_EndTime;
		int16_t m_Seed;
		int32_t m_Flags;
		const char* m_pText;
	} lCases[] = {{0.5f, 1.0f, 3, -1, ""}, {0.0f, 0.0f, 0, 0, nullptr}, {1.7f, 0.0f, -32768, 0x1408, "GT=2,EW=12,NF=86"},
		{std::nanf(""), std::nanf(""), 255, -1, "SU=Glimmer2:MP=0x7fffffff"}, {INFINITY, -INFINITY, 1, 0x10000, "999999,7,0,-1"},
		{3.0e38f, -1.0e30f, 32767, 0x7FFFFFFF, "NF=1e9,SE=-5,TX=P_SOFT1"}, {-5.0f, 2.0f, 0x101, 2, ":::=,,="}};
	int nQueued = 0;
	for (const char* pClass : g_lClassic)
	{
		const int iClass = ClassIndex(pClass);
		ASSERT_GE(iClass, 0) << pClass << " is not on the effect fuzz target";
		for (const auto& C : lCases)
			for (uint8_t Bits : {0, 1, 2})
			{
				const std::string Input = NFuzzEffectModel::MakeHead(iClass, C.m_Time, C.m_EndTime, C.m_Seed, C.m_Flags, Bits) +
										  (C.m_pText ? C.m_pText : "");
				try
				{
					nQueued += NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(Input.data()), Input.size());
				}
				catch (CCException& _Ex)
				{
					if (std::string(pClass).compare(0, 19, "CXR_Model_Particles") != 0)
						ADD_FAILURE() << pClass << ": " << _Ex.GetExceptionText().Str();
				}
			}
	}
	EXPECT_GT(nQueued, 0);
}
