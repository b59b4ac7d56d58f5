// The projectile's muzzle point: the firing item's matrix on its holder posed at the
// time asked, which the holder's animation-state query carries.
#include "WeaponsTestSupport.h"

#include "Wrpg/RPGModelTestSupport.h"
#include "Wrpg/WRPGItem.h"
#include "WObj_Weapons/WObj_Projectile.h"
#include "WRPGCore.h"

#include "XRAnimState.h"

using namespace NGameClassesTest;

namespace
{
class ProjectileMuzzle : public WeaponsWorld
{
public:
	TPtr<CRPG_Object_Item> m_spBow;
	CWObject_WeaponsTarget* m_pHolder = nullptr;
	// Bone 2 at (2, 0, 0) at time 0; at (2, 7, 0) from time 0.05 on.
	TPtr<CXR_SkeletonInstance> m_spEarly, m_spLate;
	std::vector<fp32> m_lAskedTimes;

	void SetUp() override
	{
		WeaponsWorld::SetUp();
		SetTemplates(R"(
*bow
{
	*RPGCLASS "Item"
}
)");
		m_spEarly = NRPGModelTest::InstanceOfBones(4);
		m_spLate = NRPGModelTest::InstanceOfBones(4);
		m_spLate->m_pBoneTransform[2].SetRow(3, CVec3Dfp32(2.0f, 7.0f, 0.0f));
		// The holder's model has a skeleton without attach points, the bow's model none:
		// the muzzle is the joint's position.
		int iHolderModel = 0, iBowModel = 0;
		TimedModel("Archer", &iHolderModel)->m_spSkeleton = NRPGModelTest::SkeletonWithPoints({});
		TimedModel("Bow01", &iBowModel);
		m_pHolder = Target(OBJECT_FLAGS_CHARACTER, CVec3Dfp32(0.0f, 0.0f, 0.0f));
		m_pHolder->m_iModel[0] = int16(iHolderModel);
		m_pHolder->m_fnHandler = [this](const CWObject_Message& _Msg) -> mint {
			if (_Msg.m_Msg != OBJSYSMSG_GETANIMSTATE || _Msg.m_DataSize != int32(sizeof(CXR_AnimStateRec)))
				return 0;
			m_lAskedTimes.push_back(_Msg.m_VecParam0.k[0]);
			static_cast<CXR_AnimStateRec*>(_Msg.m_pData)->m_pSkeletonInst =
				(_Msg.m_VecParam0.k[0] >= 0.05f) ? m_spLate : m_spEarly;
			return 1;
		};
		m_spBow = dynamic_cast<CRPG_Object_Item*>(CRPG_Object::CreateObject("bow", m_spServer).Get());
		ASSERT_TRUE(m_spBow);
		m_spBow->m_AttachModel.SetMainModel(iBowModel, 0, 2, CVec3Dfp32(0.0f, 0.0f, 0.0f));
		m_spBow->SetOwnerObject(m_pHolder->m_iObject);
	}
	void TearDown() override
	{
		m_spBow = nullptr;
		WeaponsWorld::TearDown();
	}
	CWObject_Projectile* Fire(std::initializer_list<std::pair<const char*, const char*>> _lKeys)
	{
		CSpawnParams Params;
		Params.m_pRPGCreatorItem = m_spBow;
		return MakeAs<CWObject_Projectile>("Projectile", _lKeys, &Params);
	}
};
} // namespace

TEST_F(ProjectileMuzzle, TheHolderIsPosedAtTheTimeAsked)
{
	CWObject_Projectile* pProj = Fire({});
	ASSERT_TRUE(pProj);
	m_lAskedTimes.clear();
	const struct
	{
		fp32 m_Time;
		CVec3Dfp32 m_Point;
	} lCases[] = {{0.0f, CVec3Dfp32(2.0f, 0.0f, 0.0f)}, {0.1f, CVec3Dfp32(2.0f, 7.0f, 0.0f)}};
	for (const auto& Case : lCases)
	{
		CVec3Dfp32 Point;
		ASSERT_TRUE(pProj->GetMuzzlePoint(m_spBow, Case.m_Time, Point)) << Case.m_Time;
		EXPECT_TRUE(Point.AlmostEqual(Case.m_Point, 1e-4f)) << Point.GetString().Str();
	}
	EXPECT_EQ(m_lAskedTimes, (std::vector<fp32>{0.0f, 0.1f}));
	// A holder that does not answer, and no item: no muzzle.
	m_pHolder->m_fnHandler = nullptr;
	CVec3Dfp32 Point;
	EXPECT_FALSE(pProj->GetMuzzlePoint(m_spBow, 0.1f, Point));
	EXPECT_FALSE(pProj->GetMuzzlePoint(nullptr, 0.1f, Point));
}

TEST_F(ProjectileMuzzle, ATrueOffsetStartsAtTheMuzzleOfTheLaterPose)
{
	CWObject_Projectile* pTrue = Fire({{"VELOCITY", "30"}, {"FLAGS", "TRUEOFFSET"}});
	ASSERT_TRUE(pTrue);
	EXPECT_TRUE(pTrue->m_LinkedPos.GetRow(3).AlmostEqual(CVec3Dfp32(2.0f, 7.0f, 0.0f), 1e-4f));
	ASSERT_FALSE(m_lAskedTimes.empty());
	EXPECT_NEAR(m_lAskedTimes.back(), 0.1f, 1e-6f);

	// Without it the pose at time 0 gives the render offset: (2, 0, 0) at range 127 is
	// x byte trunc((2 / 254 + 0.5) x 128) = 65, y and z 64; blend min(1.5, 24 / 30) =
	// 0.8 ticks, 6 eighths.
	m_lAskedTimes.clear();
	CWObject_Projectile* pOffset = Fire({{"VELOCITY", "30"}});
	EXPECT_EQ(pOffset->m_LinkedPos.GetRow(3), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(m_lAskedTimes, (std::vector<fp32>{0.0f}));
	EXPECT_EQ(CWObject_Projectile::GetProjectileClientData(pOffset)->m_RenderOffset, 0x06414040u);
}
