// The dynamic light model: the light it adds to the engine before the frame.
#include "EffectModelTestSupport.h"
#include "WModel_DynLight.h"
#include "XRLight.h"

using namespace NEffectModelTest;

namespace
{
// Renders the dynamic light model and reads back what it added to the engine's light container,
// since the model itself draws no geometry. Lights enables dynamic lights, empties the container
// so that an earlier call cannot count in this one, renders one frame and copies the result out.
// The tests then compare range, position and colour for different resource keys and times.
class DynLight : public CEffectFrame
{
protected:
	// The dynamic lights the frame added.
	std::vector<CXR_Light> Lights(const char* _pResource, fp32 _Time, const CMat4Dfp32& _WMat, uint32 _Color = 0xFFFFFFFFu)
	{
		m_Engine.SetVar(XR_ENGINE_DYNLIGHT, 1);
		m_Engine.m_spWLS->Clear();
		CXR_Model* pModel = Create(_pResource);
		EXPECT_NE(dynamic_cast<CXR_Model_DynLight*>(pModel), nullptr) << _pResource;
		CXR_AnimStateRec State(_Time, 4);
		State.m_Data[0] = int32(_Color);
		Render(pModel, State, _WMat, m_Unit);
		EXPECT_EQ(NumVB(), 0);
		// Returned by value because the next call clears the container, and the position test
		// still needs its first list after the second call.
		std::vector<CXR_Light> l;
		for (int i = 0; i < m_Engine.m_spWLS->GetNumDynamic(); i++)
			l.push_back(m_Engine.m_spWLS->m_lDynamic[i]);
		return l;
	}
};
} // namespace

TEST_F(DynLight, DefaultsAddNoLightAndASteadyRangeAddsOne)
{
	EXPECT_TRUE(Lights("CTM:DynLight", 1.0f, m_Unit).empty());
	const std::vector<CXR_Light> l = Lights("CTM:DynLight:R0=200,R1=200", 1.0f, Translation(10, 20, 30), 0x80FF8000u);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_FLOAT_EQ(l[0].m_Range, 200.0f);
	EXPECT_EQ(l[0].m_Pos, CVec3Dfp32(10, 20, 30));
	// Alpha scales the colour: 0x80 is 128 / 255, about 0.502, so red becomes 0.502 and green
	// 0.502 x 0.502, about 0.252.
	const fp32 a = 128.0f / 255.0f;
	EXPECT_NEAR(l[0].m_Color.x, 1.0f * a, 1e-5f);
	EXPECT_NEAR(l[0].m_Color.y, (128.0f / 255.0f) * a, 1e-5f);
	EXPECT_NEAR(l[0].m_Color.z, 0.0f, 1e-5f);
	// LO moves it in the placement's space.
	const std::vector<CXR_Light> lOffset = Lights("CTM:DynLight:R0=200,R1=200,LO=1 2 3", 1.0f, Translation(10, 20, 30));
	ASSERT_EQ(lOffset.size(), 1u);
	EXPECT_EQ(lOffset[0].m_Pos, CVec3Dfp32(11, 22, 33));
}

TEST_F(DynLight, FadeInRaisesTheLightLinearly)
{
	// With a fade of one second the brightness equals the time, 0.25 at 0.25, and is held at 1
	// from there on.
	for (fp32 t : {0.25f, 0.5f, 0.75f, 1.0f, 2.0f})
	{
		const std::vector<CXR_Light> l = Lights("CTM:DynLight:R0=200,R1=200,FI=1", t, m_Unit);
		ASSERT_EQ(l.size(), 1u) << t;
		EXPECT_NEAR(l[0].m_Color.x, std::min(t, 1.0f), 1e-5f) << t;
	}
	// A light faded to nothing is not added at all, rather than added in black. The same goes for
	// one at the end of its duration.
	EXPECT_TRUE(Lights("CTM:DynLight:R0=200,R1=200,FI=1", 0.0f, m_Unit).empty());
	EXPECT_TRUE(Lights("CTM:DynLight:R0=200,R1=200,DU=2,FO=1", 2.0f, m_Unit).empty());
}

TEST_F(DynLight, PositionFlickerWithoutSpeedIsAFixedOffset)
{
	// The two times are far apart, so any movement left at speed 0 would show as a difference.
	const std::vector<CXR_Light> l0 = Lights("CTM:DynLight:R0=200,R1=200,PF=10,PFS=0", 0.3f, m_Unit);
	const std::vector<CXR_Light> l1 = Lights("CTM:DynLight:R0=200,R1=200,PF=10,PFS=0", 2.7f, m_Unit);
	ASSERT_EQ(l0.size(), 1u);
	ASSERT_EQ(l1.size(), 1u);
	EXPECT_EQ(l0[0].m_Pos, l1[0].m_Pos);
	for (int k = 0; k < 3; k++)
		EXPECT_LE(std::fabs(l0[0].m_Pos.k[k]), 5.0f) << k;
	// Without this check a model that ignored PF would pass, since a zero offset is also fixed and
	// within the limit of half of PF.
	EXPECT_NE(l0[0].m_Pos, CVec3Dfp32(0, 0, 0));
	// Range flicker stays between the two ranges.
	for (fp32 t : {0.1f, 0.7f, 3.3f})
	{
		const std::vector<CXR_Light> l = Lights("CTM:DynLight:R0=100,R1=300,RFS=20", t, m_Unit);
		ASSERT_EQ(l.size(), 1u);
		EXPECT_GE(l[0].m_Range, 100.0f);
		EXPECT_LE(l[0].m_Range, 300.0f);
	}
}
