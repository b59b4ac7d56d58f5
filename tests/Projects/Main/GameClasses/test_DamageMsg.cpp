// The damage and shockwave records, their descriptions and parsers, sending, and the
// traced falloff of a shockwave.
#include "GameClassesTestSupport.h"

#include "WDamageMsg.h"
#include "XRCollisionInfo.h"

#include <cmath>

using namespace NGameClassesTest;

// An object that keeps every message it gets, with a copy of a damage record.
class CWObject_DamageProbe : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	std::vector<CWObject_Message> m_lMessages;
	std::vector<CWO_DamageMsg> m_lDamage;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		m_lMessages.push_back(_Msg);
		if (CWO_DamageMsg* pDamage = CWO_DamageMsg::GetSafe(_Msg))
		{
			m_lDamage.push_back(*pDamage);
			pDamage->m_Answer = 6;
		}
		return 42;
	}
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_DamageProbe, CWObject);

namespace
{
class DamageMsg : public RPGWorld
{
public:
	// A probe with a box of half-size _Half at _Pos and the object flags given.
	CWObject_DamageProbe* Probe(const CVec3Dfp32& _Pos, int _ObjectFlags = OBJECT_FLAGS_PHYSOBJECT, fp32 _Half = 4.0f)
	{
		CWObject_DamageProbe* pObj = new CWObject_DamageProbe;
		const int iObj = S()->Add(pObj);
		pObj->m_PhysState =
			CWO_PhysicsState(OBJECT_PRIMTYPE_BOX, 0, 0, CVec3Dfp32(_Half, _Half, _Half), _ObjectFlags, 0, 0);
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, _Pos);
		S()->Object_SetPosition_2(iObj, Mat, false);
		return pObj;
	}
};

CVec3Dfp32 V(fp32 _x, fp32 _y, fp32 _z) { return CVec3Dfp32(_x, _y, _z); }
} // namespace

TEST(DamageRecord, ClearAndConstruction)
{
	CWO_DamageMsg Msg;
	Msg.m_Damage = 5;
	Msg.m_DamageType = 3;
	Msg.m_HitLocation = 7;
	Msg.m_Extra = 1;
	Msg.m_liResponseID[1] = 4;
	Msg.m_Attack = 2;
	Msg.m_Reserved = 9;
	Msg.m_Answer = 8;
	Msg.m_Flags = 0xff;
	Msg.Clear();
	EXPECT_EQ(Msg.m_Damage, 0);
	EXPECT_EQ(Msg.m_DamageType, 0);
	EXPECT_EQ(Msg.m_HitLocation, 0);
	EXPECT_EQ(Msg.m_Extra, 255);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(Msg.m_liResponseID[i], -1);
	EXPECT_EQ(Msg.m_Attack, 0);
	EXPECT_EQ(Msg.m_Reserved, 0);
	EXPECT_EQ(Msg.m_Answer, 0);
	EXPECT_EQ(Msg.m_Flags, 0xf8u); // bits 0-2 only

	const CVec3Dfp32 Pos = V(1, 2, 3), Force = V(4, 5, 6), Splat = V(7, 8, 9);
	struct SCase
	{
		bool m_bPos, m_bForce, m_bSplat;
		uint32 m_Flags;
	};
	const SCase lCases[] = {{false, false, false, 0}, {true, false, false, 1}, {false, true, false, 2},
		{false, false, true, 4}, {true, true, true, 7}};
	for (const SCase& c : lCases)
	{
		const CWO_DamageMsg Made(10, 0x20, c.m_bPos ? &Pos : nullptr, c.m_bForce ? &Force : nullptr,
			c.m_bSplat ? &Splat : nullptr);
		EXPECT_EQ(Made.m_Flags, c.m_Flags);
		EXPECT_EQ(Made.m_liResponseID[2], -1);
		if (c.m_bForce)
		{
			EXPECT_EQ(Made.m_Force.y, 5.0f);
		}
	}
	// An amount past the 16 bits is the largest the record holds.
	EXPECT_EQ(CWO_DamageMsg(100000, 0).m_Damage, 32767);
	EXPECT_EQ(CWO_DamageMsg(-100000, 0).m_Damage, -32768);
}

TEST(DamageRecord, GetSafeTakesOnlyTheRecordsSize)
{
	CWO_DamageMsg Damage;
	CWO_ShockwaveMsg Shock;
	const int nDamage = int(sizeof(CWO_DamageMsg)), nShock = int(sizeof(CWO_ShockwaveMsg));
	for (int Size : {0, 48, 80, nDamage - 1, nDamage + 1, nShock})
	{
		CWObject_Message Msg(OBJMSG_PHYSICS_DAMAGE);
		Msg.m_pData = &Damage;
		Msg.m_DataSize = Size;
		EXPECT_EQ(CWO_DamageMsg::GetSafe(Msg), Size == nDamage ? &Damage : nullptr) << Size;
	}
	for (int Size : {0, 48, 80, nShock + 1, nDamage})
	{
		CWObject_Message Msg(OBJMSG_PHYSICS_SHOCKWAVE);
		Msg.m_pData = &Shock;
		Msg.m_DataSize = Size;
		EXPECT_EQ(CWO_ShockwaveMsg::GetSafe(Msg), Size == nShock ? &Shock : nullptr) << Size;
	}
	CWObject_Message NoData(OBJMSG_PHYSICS_DAMAGE);
	NoData.m_DataSize = nDamage;
	EXPECT_EQ(CWO_DamageMsg::GetSafe(NoData), nullptr);
	// Shockwave defaults.
	EXPECT_EQ(Shock.m_liID[0], -1);
	EXPECT_EQ(Shock.m_bTrace, 1);
	EXPECT_EQ(Shock.m_Damage, 0);
}

TEST(DamageDescParse, Table)
{
	struct SCase
	{
		const char* m_pText;
		int m_Damage, m_Type, m_Duration;
	};
	// Each starts from (7, 0x1, 99).
	const SCase lCases[] = {
		{"25,Slash+Blockable,2", 25, 0x4020, 39},
		{"10", 10, 0x1, 99},
		{"10,,1", 10, 0, 19},
		{"5,Fire,0.05", 5, 0x1, 0},
		{"1,Fire Cold", 1, 3, 99},
		{"1,Fire+Cold", 1, 3, 99},
		{"1, fire , 2", 1, 1, 39},
		{"1,32768", 1, 0x8000, 99},
		{"3,Explosive,1e30", 3, 0x200, 2147483647},
	};
	for (const SCase& c : lCases)
	{
		CWO_DamageDesc Desc(7, 0x1, 99);
		Desc.Parse(CStr(c.m_pText), g_lpDamageTypeNames);
		EXPECT_EQ(Desc.m_Damage, c.m_Damage) << c.m_pText;
		EXPECT_EQ(Desc.m_DamageType, c.m_Type) << c.m_pText;
		EXPECT_EQ(Desc.m_Duration, c.m_Duration) << c.m_pText;
	}
	// Without a table the type field is passed over.
	CWO_DamageDesc NoTable(7, 0x1, 99);
	NoTable.Parse(CStr("4,Fire,1"), nullptr);
	EXPECT_EQ(NoTable.m_DamageType, 1);
	EXPECT_EQ(NoTable.m_Duration, 19);

	struct SShock
	{
		const char* m_pText;
		fp32 m_Range, m_Force;
		int m_Damage, m_Type, m_Duration;
	};
	const SShock lShocks[] = {
		{"100,200", 100, 200, 7, 0x1, 99},
		{"100.9,5", 100, 5, 7, 0x1, 99},
		{"150.5", 150, 9, 7, 0x1, 99},
		{"100,200,30,Fire+Magic,1", 100, 200, 30, 0x9, 19},
	};
	for (const SShock& c : lShocks)
	{
		CWO_ShockwaveDesc Desc(1.0f, 9.0f, 7, 0x1, 99, 0.25f);
		Desc.Parse(CStr(c.m_pText), g_lpDamageTypeNames);
		EXPECT_EQ(Desc.m_Range, c.m_Range) << c.m_pText;
		EXPECT_EQ(Desc.m_Force, c.m_Force) << c.m_pText;
		EXPECT_EQ(Desc.m_Damage.m_Damage, c.m_Damage) << c.m_pText;
		EXPECT_EQ(Desc.m_Damage.m_DamageType, c.m_Type) << c.m_pText;
		EXPECT_EQ(Desc.m_Damage.m_Duration, c.m_Duration) << c.m_pText;
		EXPECT_EQ(Desc.m_EdgeFactor, 0.25f) << c.m_pText;
		EXPECT_EQ(Desc.m_liID[1], -1) << c.m_pText;
	}
}

TEST(DamageDescParse, Combine)
{
	CWO_DamageDesc a(10, 0x1, 5), b(3, 0x20, 7);
	CWO_DamageDesc::Combine(a, b, a);
	EXPECT_EQ(a.m_Damage, 13);
	EXPECT_EQ(a.m_DamageType, 0x21);
	EXPECT_EQ(a.m_Duration, 12);

	CWO_ShockwaveDesc Invalid(0.0f, 50.0f), Valid(100.0f, 50.0f, 0, 0, 0, 0.5f), Out(1.0f, 1.0f);
	Invalid.m_liID[0] = 4;
	Valid.m_liID[0] = 8;
	Valid.m_liID[1] = 9;
	CWO_ShockwaveDesc::Combine(Invalid, Valid, Out);
	EXPECT_EQ(Out.m_Range, 100.0f); // the first valid one
	EXPECT_EQ(Out.m_EdgeFactor, 0.5f);
	EXPECT_EQ(Out.m_liID[0], 4);    // a's id unless it is -1
	EXPECT_EQ(Out.m_liID[1], 9);
	EXPECT_EQ(Out.m_liID[2], -1);
	CWO_ShockwaveDesc Kept(5.0f, 5.0f);
	CWO_ShockwaveDesc::Combine(Invalid, CWO_ShockwaveDesc(), Kept);
	EXPECT_EQ(Kept.m_Range, 5.0f); // neither valid: left as it was
	EXPECT_EQ(Kept.m_liID[0], 4);
	EXPECT_TRUE(CWO_ShockwaveDesc(0.0f, 0.0f, 1).IsValid());
	EXPECT_FALSE(CWO_ShockwaveDesc(10.0f, 0.0f).IsValid());
}

TEST_F(DamageMsg, Sending)
{
	CWObject_DamageProbe* pTarget = Probe(V(0, 0, 0));
	const CWO_DamageMsg Msg(12, 0x4, nullptr);
	EXPECT_EQ(Msg.Send(pTarget->m_iObject, 3, S()), 42);
	ASSERT_EQ(pTarget->m_lMessages.size(), 1u);
	EXPECT_EQ(pTarget->m_lMessages[0].m_Msg, 0x102);
	EXPECT_EQ(pTarget->m_lMessages[0].m_Param0, 0);
	EXPECT_EQ(pTarget->m_lMessages[0].m_Param1, 0);
	EXPECT_EQ(pTarget->m_lMessages[0].m_iSender, 3);
	EXPECT_EQ(pTarget->m_lDamage[0].m_Damage, 12);

	// An empty description with no response ids sends nothing.
	EXPECT_EQ(CWO_DamageDesc(0, 1).Send(pTarget->m_iObject, 3, S()), 0);
	EXPECT_EQ(pTarget->m_lMessages.size(), 1u);
	// With response ids it is sent; without a collision they are not carried.
	EXPECT_EQ(CWO_DamageDesc(0, 1).Send(pTarget->m_iObject, 3, S(), nullptr, nullptr, nullptr, "Fx", 1.0f, 5, 2), 42);
	ASSERT_EQ(pTarget->m_lDamage.size(), 2u);
	EXPECT_EQ(pTarget->m_lDamage[1].m_Flags & 7u, 0u);
	EXPECT_EQ(pTarget->m_lDamage[1].m_liResponseID[0], -1);
	EXPECT_EQ(pTarget->m_lDamage[1].m_Attack, 0);
	EXPECT_STREQ(pTarget->m_lDamage[1].m_pDamageEffect, "Fx");

	// With a collision: its position and location byte, the force scaled, the
	// splatter the force when none is given.
	CCollisionInfo Info;
	Info.m_bIsValid = 1;
	Info.m_Pos = V(5, 6, 7);
	Info.m_iObjectTag = 3;
	const CVec3Dfp32 Dir = V(0, 1, 0);
	EXPECT_EQ(CWO_DamageDesc(10, 0x10020).Send(pTarget->m_iObject, 3, S(), &Info, &Dir, nullptr, nullptr, 2.5f, 77, 1, 2, 3),
		42);
	ASSERT_EQ(pTarget->m_lDamage.size(), 3u);
	const CWO_DamageMsg& Hit = pTarget->m_lDamage[2];
	EXPECT_EQ(Hit.m_Damage, 25);
	EXPECT_EQ(Hit.m_DamageType, 0x20);
	EXPECT_EQ(Hit.m_Flags & 7u, 7u);
	EXPECT_EQ(Hit.m_Position.z, 7.0f);
	EXPECT_EQ(Hit.m_Force.y, 2.5f);
	EXPECT_EQ(Hit.m_SplatterDir.y, 2.5f);
	EXPECT_EQ(Hit.m_HitLocation, 3);
	EXPECT_EQ(Hit.m_Extra, 255);
	EXPECT_EQ(Hit.m_Attack, 77);
	EXPECT_EQ(Hit.m_liResponseID[2], 3);
	EXPECT_EQ(Hit.m_pCollisionInfo, &Info);

	// The simple form: amount, type and position.
	const CVec3Dfp32 At = V(1, 1, 1);
	CWO_DamageDesc(4, 0x2).SendSimple(pTarget->m_iObject, 3, S(), &At);
	EXPECT_EQ(pTarget->m_lDamage.back().m_Flags & 7u, 1u);
	EXPECT_EQ(pTarget->m_lDamage.back().m_Damage, 4);
}

TEST_F(DamageMsg, ShockwaveSelection)
{
	CWObject_DamageProbe* pObject = Probe(V(10, 0, 0), OBJECT_FLAGS_PHYSOBJECT);
	CWObject_DamageProbe* pTrigger = Probe(V(0, 10, 0), OBJECT_FLAGS_TRIGGER);
	CWObject_DamageProbe* pCharacter = Probe(V(0, 0, 10), OBJECT_FLAGS_CHARACTER);
	CWObject_DamageProbe* pExcluded = Probe(V(-10, 0, 0), OBJECT_FLAGS_PHYSOBJECT);
	CWObject_DamageProbe* pFar = Probe(V(500, 0, 0), OBJECT_FLAGS_PHYSOBJECT);
	CWO_ShockwaveDesc Desc(50.0f, 100.0f, 20, 0x200, 40, 0.5f);
	Desc.m_liID[1] = 6;
	const int16 liExclude[] = {int16(pExcluded->m_iObject)};
	Desc.Send(V(0, 0, 0), liExclude, 1, 2, S());
	EXPECT_EQ(pObject->m_lMessages.size(), 1u);
	EXPECT_EQ(pTrigger->m_lMessages.size(), 1u);
	EXPECT_TRUE(pCharacter->m_lMessages.empty());
	EXPECT_TRUE(pExcluded->m_lMessages.empty());
	EXPECT_TRUE(pFar->m_lMessages.empty());
	ASSERT_EQ(pObject->m_lMessages.size(), 1u);
	const CWObject_Message& Msg = pObject->m_lMessages[0];
	EXPECT_EQ(Msg.m_Msg, 0x101);
	EXPECT_EQ(Msg.m_iSender, 2);
	// The record reached the receiver while it was sent (it lives for the send only).
	EXPECT_EQ(Msg.m_DataSize, int32(sizeof(CWO_ShockwaveMsg)));
}

TEST_F(DamageMsg, TracedFalloff)
{
	CWO_ShockwaveMsg Shock(V(0, 0, 0), 100.0f, 100.0f, 100, 0x10200, 0.0f);
	Shock.m_bTrace = 0;
	auto Traced = [&](const CVec3Dfp32& _Pos, fp32 _Radius, fp32 _Height, int _iTarget = 0) {
		CWO_DamageMsg Damage;
		const bool bHit = Shock.GetTracedDamage(_iTarget, _Pos, _Radius, _Height, S(), Damage);
		return std::make_pair(bHit, Damage);
	};
	// Exactly at the range: nothing; inside its own radius: all of it.
	EXPECT_FALSE(Traced(V(100, 0, 0), 0, 0).first);
	EXPECT_EQ(Traced(V(5, 0, 0), 10, 20).second.m_Damage, 100);
	// Edge factor 0 falls linearly; 0.5 leaves half at the edge.
	EXPECT_EQ(Traced(V(50, 0, 0), 0, 0).second.m_Damage, 50);
	EXPECT_EQ(Traced(V(75, 0, 0), 0, 0).second.m_Damage, 25);
	Shock.m_EdgeFactor = 0.5f;
	EXPECT_EQ(Traced(V(50, 0, 0), 0, 0).second.m_Damage, 75);
	Shock.m_EdgeFactor = 0.0f;
	// The vertical distance is to the target's extent.
	EXPECT_EQ(Traced(V(0, 0, 60), 0, 40).second.m_Damage, 60);

	// Force: unit direction x scale x force x 0.5, z x 0.2; position the target's.
	const auto [bHit, Damage] = Traced(V(0, 30, 40), 0, 0);
	ASSERT_TRUE(bHit);
	EXPECT_EQ(Damage.m_DamageType, 0x200);
	EXPECT_EQ(Damage.m_HitLocation, 0);
	EXPECT_EQ(Damage.m_Flags & 3u, 3u);
	EXPECT_NEAR(Damage.m_Force.x, 0.0f, 1e-5f);
	EXPECT_NEAR(Damage.m_Force.y, 15.0f, 1e-4f);
	EXPECT_NEAR(Damage.m_Force.z, 4.0f, 1e-4f);
	EXPECT_EQ(Damage.m_Position.y, 30.0f);
	// A target at the centre gets no push.
	EXPECT_EQ(Traced(V(0, 0, 0), 0, 0).second.m_Force.LengthSqr(), 0.0f);
}

TEST_F(DamageMsg, TracedLineOfSight)
{
	CWObject_DamageProbe* pBlocker = Probe(V(20, 0, 0), OBJECT_FLAGS_PHYSOBJECT, 2.0f);
	CWObject_DamageProbe* pTarget = Probe(V(40, 0, 0), OBJECT_FLAGS_CHARACTER, 4.0f);
	CWO_ShockwaveMsg Shock(V(0, 0, 0), 100.0f, 10.0f, 100, 0, 0.0f);
	CWO_DamageMsg Damage;

	// Blocked by another object, and the target is not within its radius.
	EXPECT_FALSE(Shock.GetTracedDamage(pTarget->m_iObject, V(40, 0, 0), 16, 32, S(), Damage));
	// Within its radius and half its height it still gets hurt, at the hit point.
	ASSERT_TRUE(Shock.GetTracedDamage(pTarget->m_iObject, V(40, 0, 0), 45, 32, S(), Damage));
	EXPECT_NEAR(Damage.m_Position.x, 18.0f, 1e-3f);
	EXPECT_FALSE(Shock.GetTracedDamage(pTarget->m_iObject, V(40, 0, 3), 45, 4, S(), Damage));
	// The line meets the target itself first: hurt, at the hit point.
	CWObject_DamageProbe* pOpen = Probe(V(0, 40, 0), OBJECT_FLAGS_CHARACTER, 4.0f);
	ASSERT_TRUE(Shock.GetTracedDamage(pOpen->m_iObject, V(0, 40, 0), 4, 8, S(), Damage));
	EXPECT_NEAR(Damage.m_Position.y, 36.0f, 1e-3f);
	// With the trace flag off no line is tested: the blocker changes nothing and the
	// position is the target's.
	Shock.m_bTrace = 0;
	ASSERT_TRUE(Shock.GetTracedDamage(pTarget->m_iObject, V(40, 0, 0), 16, 32, S(), Damage));
	EXPECT_EQ(Damage.m_Position.x, 40.0f);
	EXPECT_EQ(Damage.m_Damage, 76);
	(void)pBlocker;
}
