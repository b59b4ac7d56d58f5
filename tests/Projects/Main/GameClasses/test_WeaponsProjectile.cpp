// The projectile: keys and creation, the packed render offset, the client-model net
// message, and the impact (explosion, hit sounds, damage, shockwave, attaching,
// timeout).
#include "WeaponsTestSupport.h"

#include "TestEngine.h"
#include "XRMediumDesc.h"
#include "XRSurf.h"

#include <algorithm>

#include "WNetMsg.h"
#include "WObj_Weapons/WObj_AttachModel.h"
#include "WObj_Item.h"
#include "WObj_Weapons/WObj_Projectile.h"
#include "WRPGCore.h"

#include "XRCollisionInfo.h"

#include <cmath>

using namespace NGameClassesTest;

// A projectile whose firing item's muzzle is at (50, 0, 0) at time 0.1 and (60, 0, 0)
// at time 0.
class CWObject_TestProjectile : public CWObject_Projectile
{
	MRTC_DECLARE_WOBJECT;

public:
	bool GetMuzzlePoint(CRPG_Object*, fp32 _Time, CVec3Dfp32& _Point) override
	{
		// The split at 0.05 shows which time was asked. A start at x 50 means that the muzzle was
		// taken at the later time, and an offset of 60 that it was taken at time 0.
		_Point = (_Time > 0.05f) ? CVec3Dfp32(50.0f, 0.0f, 0.0f) : CVec3Dfp32(60.0f, 0.0f, 0.0f);
		return true;
	}
};
// Registering the class lets Proj create it by the name TestProjectile, without the CWObject_
// prefix.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestProjectile, CWObject_Projectile);

namespace
{
class WeaponsProjectile : public WeaponsWorld
{
public:
	// Keys are passed as text, so the tests check the class's own parsing through the members it
	// fills. The spawn record is optional and stands for what a firing weapon would hand over.
	CWObject_Projectile* Proj(std::initializer_list<std::pair<const char*, const char*>> _lKeys,
		const CSpawnParams* _pParams = nullptr, const char* _pClass = "Projectile")
	{
		return MakeAs<CWObject_Projectile>(_pClass, _lKeys, _pParams);
	}
	// Builds a contact on a surface facing up, with a unit node matrix. The defaults place it at
	// the origin with hit location 0; tests change single fields afterwards when they need a local
	// position, a node or a surface.
	static CCollisionInfo Hit(int _iObj, const CVec3Dfp32& _Pos = CVec3Dfp32(0.0f, 0.0f, 0.0f), int _Location = 0)
	{
		CCollisionInfo Info;
		Info.m_bIsValid = 1;
		Info.m_iObject = _iObj;
		// The object tag carries the hit location, which the damage later reports as
		// m_HitLocation.
		Info.m_iObjectTag = uint8(_Location);
		Info.m_Pos = _Pos;
		Info.m_Plane.n = CVec3Dfp32(0.0f, 0.0f, 1.0f);
		Info.m_LocalNodeMat.Unit();
		return Info;
	}
	// Delivers the contact as the collision system message, so the whole impact runs. The tests
	// see 2 when the projectile acted on it and 0 when it ignored it.
	int Collide(CWObject_Projectile* _pProj, int _iHit, CCollisionInfo& _Info)
	{
		return int(Send(_pProj->m_iObject, OBJSYSMSG_COLLISION, _iHit, 0, -1, &_Info, int(sizeof(_Info))));
	}
	// Objects of a class name that exist.
	int CountOf(const char* _pClass)
	{
		// Slot 0 is left out and empty slots are skipped. The names compared are full class names,
		// so the key value Ext_Model is counted here as CWObject_Ext_Model.
		int n = 0;
		for (size_t i = 1; i < m_spServer->m_lspObjects.size(); i++)
			if (m_spServer->m_lspObjects[i] && CStr(m_spServer->m_lspObjects[i]->MRTC_ClassName()) == _pClass)
				n++;
		return n;
	}
	// Writes seven floats and then four integers, in the order the client reads them. The first
	// three floats come back as the model's position (1, 2, 3).
	static CNetMsg ClientModelMsg(int _iModel0, int _iModel1, int _iModel2, int _Lifetime)
	{
		CNetMsg Msg(NETMSG_PROJECTILE_CLIENTMODEL);
		for (fp32 v : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f})
			Msg.Addfp32(v);
		for (int v : {_iModel0, _iModel1, _iModel2, _Lifetime})
			Msg.AddInt32(v);
		return Msg;
	}
};
} // namespace

TEST_F(WeaponsProjectile, SpeedFromKeysAndTheSpawnRecord)
{
	// The range form draws at random, so it is tried ten times. One draw inside the limits would
	// say little.
	for (int i = 0; i < 10; i++)
	{
		EXPECT_EQ(Proj({{"VELOCITY", "30"}})->m_Speed, 30.0f);
		const fp32 s = Proj({{"VELOCITY", "20-40"}})->m_Speed;
		EXPECT_GE(s, 20.0f);
		EXPECT_LE(s, 40.0f);
	}
	CSpawnParams Params;
	// Mode 2 takes the speed as a fraction of the key's range: 0.5 in 10-30 gives 10 + 0.5 x 20 =
	// 20.
	Params.m_SpeedMode = 2;
	Params.m_Speed = 0.5f;
	CWObject_Projectile* pHalf = Proj({{"VELOCITY", "10-30"}}, &Params);
	EXPECT_EQ(pHalf->m_Speed, 20.0f);
	EXPECT_NEAR(pHalf->m_PhysVelocity.Length(), 20.0f, 1e-4f);
	// Mode 1 takes the speed as it is, so 7 stands although it lies below the key's range of
	// 10-30.
	Params.m_SpeedMode = 1;
	Params.m_Speed = 7.0f;
	EXPECT_EQ(Proj({{"VELOCITY", "10-30"}}, &Params)->m_Speed, 7.0f);
}

TEST_F(WeaponsProjectile, RandomSpinStaysWithinItsRange)
{
	bool bNegX = false, bPosX = false;
	// Both signs must turn up. If the draws are spread evenly over -0.1 to 0.1, six in ten miss
	// one given side, so forty misses in a row have a chance of about 0.6 to the power 40, or one
	// in several hundred million.
	for (int i = 0; i < 40; i++)
	{
		const CVec3Dfp32 v = Proj({{"ROTVELOCITYRAND", "0.1,0,0.2"}})->m_RotVelocity;
		EXPECT_LE(std::fabs(v.k[0]), 0.1f);
		// A range of 0 must give exactly 0, so this component is compared without a tolerance.
		EXPECT_EQ(v.k[1], 0.0f);
		EXPECT_LE(std::fabs(v.k[2]), 0.2f);
		bNegX |= v.k[0] < -0.02f;
		bPosX |= v.k[0] > 0.02f;
	}
	EXPECT_TRUE(bNegX && bPosX);
	// A spin becomes the rotation velocity.
	CWObject_Projectile* pSpin = Proj({{"ROTVELOCITY", "0,0,0.25"}});
	// The angle is in turns. Its sign and the axis's sign are both ignored, because turning by
	// -0.25 about -z is the same rotation as 0.25 about z.
	EXPECT_NEAR(std::fabs(pSpin->m_PhysRotVelocity.m_Angle), 0.25f, 1e-4f);
	EXPECT_NEAR(std::fabs(pSpin->m_PhysRotVelocity.m_Axis.k[2]), 1.0f, 1e-4f);
}

TEST_F(WeaponsProjectile, FlagAndObjectNameTables)
{
	// The order of the names is the order of the bits: NODESTROY is bit 0 and NOWORLDCOLLISION is
	// bit 9, or 0x200. Moving a name here breaks the 1 << i below.
	const char* lFlags[] = {"NODESTROY", "NOATTACH", "BOUNCE", "NODAMAGEONIMPACT", "EXPLODEONTIMEOUT", "KEEPLOOPING",
		"TRUEOFFSET", "BOUNDBOXCOLLISION", "PENETRATING", "NOWORLDCOLLISION"};
	for (int i = 0; i < 10; i++)
		EXPECT_EQ(Proj({{"FLAGS", lFlags[i]}})->m_ProjectileFlags, 1 << i) << lFlags[i];
	// Names are matched without regard to case and joined by a plus: 0x1 for the first and 0x100
	// for the second.
	EXPECT_EQ(Proj({{"FLAGS", "nodestroy+Penetrating"}})->m_ProjectileFlags, 0x101);
	// The words act on a mask that starts at 0. ALL gives 0xFFFF and NOTCHARACTERS then clears
	// 0x20, leaving 0xFFDF; alone it has nothing to clear and leaves 0. Commas and blanks both
	// separate words.
	struct
	{
		const char* m_pValue;
		int m_Mask;
	} lObjects[] = {{"CHARACTERS", 0x20}, {"WORLD", 0x7}, {"ALL", 0xFFFF}, {"ALL,NOTCHARACTERS", 0xFFDF},
		{"CHARACTERS WORLD", 0x27}, {"NOTCHARACTERS", 0}};
	for (const auto& c : lObjects)
	{
		EXPECT_EQ(Proj({{"ATTACHONOBJECTS", c.m_pValue}})->m_AttachOnObjects, c.m_Mask) << c.m_pValue;
		EXPECT_EQ(Proj({{"COLLISIONOBJECTS", c.m_pValue}})->m_CollisionObjects, c.m_Mask) << c.m_pValue;
	}
	// The type can be given by name or by number.
	EXPECT_EQ(Proj({{"EXPLOSIONTYPE", "ALIGNED"}})->m_ExplosionType, 1);
	EXPECT_EQ(Proj({{"EXPLOSIONTYPE", "3"}})->m_ExplosionType, 3);
	// Each model has its own bit, so MODEL0 and MODEL2 give 1 + 4 = 5.
	EXPECT_EQ(Proj({{"REMOVEATTACHEDMODEL", "MODEL0+MODEL2"}})->m_RemoveAttachedModel, 5);
}

TEST_F(WeaponsProjectile, HitSoundAndEffectKeysByMaterial)
{
	// TIN is not a known material, so its key has to be dropped without filling an entry. The loop
	// below confirms this by finding -1 everywhere except at plate's index 6.
	CWObject_Projectile* pObj = Proj({{"HITSOUND_HUMAN_PLATE", "Clang"}, {"HITEFFECT_WORLD_$$$", "Coins"},
		{"HITEFFECT_HUMAN_DIVINEAURA", "Halo"}, {"HITSOUND_HUMAN_TIN", "Ignored"}, {"TIMEOUT_EFFECT", "Puff,2,0.5"}});
	EXPECT_EQ(pObj->m_liSoundHitHuman[6], m_spMapData->GetResourceIndex_Sound("Clang"));
	for (int i = 0; i < PROJECTILE_HITMATERIALS; i++)
	{
		if (i != 6)
		{
			EXPECT_EQ(pObj->m_liSoundHitHuman[i], -1) << i;
		}
	}
	EXPECT_EQ(pObj->m_lHitEffectWorld[5], "Coins");
	EXPECT_EQ(pObj->m_lHitEffectHuman[11], "Halo");
	// The one key holds three parts separated by commas: the effect's class, its lead and its
	// velocity scale.
	EXPECT_EQ(pObj->m_TimeoutEffect, "Puff");
	EXPECT_EQ(pObj->m_TimeoutEffectLead, 2.0f);
	EXPECT_EQ(pObj->m_TimeoutEffectVelScale, 0.5f);
	EXPECT_EQ(pObj->m_Data[3], -2);
	EXPECT_EQ(pObj->m_iSoundFire, -1);
}

TEST_F(WeaponsProjectile, Pack24Goldens)
{
	// Each component becomes trunc((v / (2 x range) + 0.5) x 128), with x in the highest of the
	// three bytes. So 0 gives 64 (0x40), 63.5 at range 127 gives 0.75 x 128 = 96 (0x60), and -127
	// gives 0. At range 1.01 a 1 gives 127.4, cut to 0x7F.
	struct
	{
		CVec3Dfp32 m_v;
		fp32 m_Range;
		uint32 m_Packed;
	} lCases[] = {
		{CVec3Dfp32(0.0f, 0.0f, 0.0f), 127.0f, 0x404040},
		{CVec3Dfp32(127.0f, -127.0f, 0.0f), 127.0f, 0x800040},
		{CVec3Dfp32(63.5f, 0.0f, -63.5f), 127.0f, 0x604020},
		// Far out of range: each byte saturates rather than wrapping.
		{CVec3Dfp32(1000.0f, -1000.0f, 0.0f), 127.0f, 0xFF0040},
		// Unit vectors at range 1.01 are not touched by the clamp.
		{CVec3Dfp32(1.0f, -1.0f, 0.0f), 1.01f, 0x7F0040},
	};
	for (const auto& c : lCases)
		EXPECT_EQ(c.m_v.Pack24(c.m_Range), c.m_Packed) << c.m_v.GetString().Str();
	CVec3Dfp32 Back;
	// These values come back exactly because they lie on the packing's steps, which are 254 / 128,
	// or about 1.98 units, apart at this range.
	Back.UnpackFromInt24(0x800040, 127.0f);
	EXPECT_EQ(Back, CVec3Dfp32(127.0f, -127.0f, 0.0f));
	// Converting a NaN to an integer is undefined in C++, so the packing has to settle it
	// beforehand. The shift leaves the x byte, which must be 0.
	EXPECT_EQ(CVec3Dfp32(std::nanf(""), 0.0f, 0.0f).Pack24(127.0f) >> 16, 0u);
}

TEST_F(WeaponsProjectile, TheRenderOffsetBlendsOutOverItsTime)
{
	// x byte 0x80 is +127 at range 127; blend time 2 ticks (16 eighths).
	const uint32 Packed = 0x10804040;
	// With r as the share of blend time left, the offset is scaled by r + (r x r - r) x 0.75. At
	// time 1 of 2, r is 0.5 and the factor 0.3125; at 0.5, r is 0.75 and the factor 0.609. From
	// time 2 on it stays 0 and does not turn negative.
	struct
	{
		fp32 m_Time;
		fp32 m_x;
	} lCases[] = {{0.0f, 127.0f}, {1.0f, 127.0f * 0.3125f}, {0.5f, 127.0f * (0.75f + (0.5625f - 0.75f) * 0.75f)},
		{2.0f, 0.0f}, {5.0f, 0.0f}};
	for (const auto& c : lCases)
		EXPECT_NEAR(CWObject_Projectile::GetRenderOffset(Packed, c.m_Time).k[0], c.m_x, 1e-3f) << c.m_Time;
	// Without a blend time the offset stays.
	EXPECT_NEAR(CWObject_Projectile::GetRenderOffset(0x00804040, 50.0f).k[0], 127.0f, 1e-3f);
}

TEST_F(WeaponsProjectile, TheMuzzleGivesTheStartOrTheRenderOffset)
{
	// The test projectile's muzzle ignores the item, so this one only has to exist for the spawn
	// code to ask for a muzzle at all.
	CRPG_Object_Probe Item;
	CSpawnParams Params;
	Params.m_pRPGCreatorItem = &Item;
	CWObject_Projectile* pTrue = Proj({{"VELOCITY", "30"}, {"FLAGS", "TRUEOFFSET"}, {"NUMEXTRAMODELS", "2"}}, &Params,
		"TestProjectile");
	ASSERT_TRUE(pTrue);
	// With TRUEOFFSET the object itself starts at the muzzle, so nothing is left for the render
	// offset to hide and it stays 0.
	EXPECT_EQ(pTrue->m_LinkedPos.GetRow(3), CVec3Dfp32(50.0f, 0.0f, 0.0f));
	EXPECT_EQ(CWObject_Projectile::GetProjectileClientData(pTrue)->m_RenderOffset, 0u);
	EXPECT_EQ(pTrue->m_Data[6], 2);

	CWObject_Projectile* pOffset = Proj({{"VELOCITY", "30"}, {"NUMEXTRAMODELS", "2"}}, &Params, "TestProjectile");
	// Without the flag the object keeps its spawn position, and only the drawn model is moved
	// towards the muzzle.
	EXPECT_EQ(pOffset->m_LinkedPos.GetRow(3), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	// (60, 0, 0) at range 127: x byte trunc((60 / 254 + 0.5) 128) = 94; blend min(1.5,
	// 24 / 30) = 0.8 ticks, 6 eighths.
	EXPECT_EQ(CWObject_Projectile::GetProjectileClientData(pOffset)->m_RenderOffset, 0x065E4040u);
	// The extra-model count keeps its own word.
	EXPECT_EQ(pOffset->m_Data[6], 2);
	// The offset reaches the client with the time scale.
	CWeaponsClient Client;
	CWObject_Client* pCopy = Copy(Client, pOffset->m_iObject);
	EXPECT_EQ(CWObject_Projectile::GetProjectileClientData(pCopy)->m_RenderOffset, 0x065E4040u);
	EXPECT_EQ(CWObject_Projectile::GetProjectileClientData(pCopy)->m_TimeScale, 1.0f);
}

TEST_F(WeaponsProjectile, TheClientModelMessageCreatesAClientModel)
{
	CWObject_Projectile* pProj = Proj({});
	CWeaponsClient Client;
	CWObject_Client* pCopy = Copy(Client, pProj->m_iObject);
	const int iA = Model("DebrisA"), iB = Model("DebrisB"), iC = Model("DebrisC");
	const CNetMsg Msg = ClientModelMsg(iA, iB, iC, 20);
	// The call goes through the class's function table, as the copy is a plain client object and
	// has no projectile methods of its own.
	pCopy->m_pRTC->m_pfnOnClientNetMsg(pCopy, &Client, Msg);
	ASSERT_EQ(Client.m_lClientObjects.size(), 1u);
	CWObject_Client* pModel = Client.m_lClientObjects.begin()->second;
	EXPECT_EQ(CStr(pModel->m_pRTC->m_ClassName), "CWObject_ClientModel");
	EXPECT_EQ(pModel->m_iModel[0], iA);
	EXPECT_EQ(pModel->m_iModel[1], iB);
	EXPECT_EQ(pModel->m_iModel[2], iC);
	// The message's lifetime ends up in the second animation field of the client model.
	EXPECT_EQ(pModel->m_iAnim2, 20);
	EXPECT_EQ(pModel->m_LinkedPos.GetRow(3), CVec3Dfp32(1.0f, 2.0f, 3.0f));

	// Client mode 2: nothing.
	Client.m_Mode = 2;
	// In this mode the message is ignored without an exception, unlike the malformed ones below.
	pCopy->m_pRTC->m_pfnOnClientNetMsg(pCopy, &Client, Msg);
	EXPECT_EQ(Client.m_lClientObjects.size(), 1u);
	// The mode has to be put back, or the bad messages below would be ignored before they are read
	// and nothing would throw.
	Client.m_Mode = 0;

	// Every truncation, a wrong type and values out of range throw and create nothing.
	for (int n = 0; n < Msg.m_MsgSize; n++)
	{
		CNetMsg Cut = Msg;
		// Only the size is lowered and the bytes stay in the buffer, so the reader must go by the
		// size to notice the cut. Each length from 0 to one below the full size is tried.
		Cut.m_MsgSize = uint8(n);
		EXPECT_THROW(pCopy->m_pRTC->m_pfnOnClientNetMsg(pCopy, &Client, Cut), CCException) << n;
	}
	CNetMsg Wrong = Msg;
	// The body is still complete and valid here, so the type alone has to cause the refusal.
	Wrong.m_MsgType = 67;
	EXPECT_THROW(pCopy->m_pRTC->m_pfnOnClientNetMsg(pCopy, &Client, Wrong), CCException);
	EXPECT_THROW(pCopy->m_pRTC->m_pfnOnClientNetMsg(pCopy, &Client, ClientModelMsg(-1, 0, 0, 20)), CCException);
	EXPECT_THROW(pCopy->m_pRTC->m_pfnOnClientNetMsg(pCopy, &Client, ClientModelMsg(0, 0, 0, 70000)), CCException);
	// The one object is the model from the first message, so none of the refused messages left
	// anything behind.
	EXPECT_EQ(Client.m_lClientObjects.size(), 1u);
}

// ---------------------------------------------------------------------------------
// Impact
// ---------------------------------------------------------------------------------
TEST_F(WeaponsProjectile, WithoutAnExplosionClassItStillSoundsDamagesAndSendsItsShockwave)
{
	CWObject_WeaponsTarget* pWall = Target(OBJECT_FLAGS_PHYSOBJECT, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	CWO_PhysicsState Box(OBJECT_PRIMTYPE_BOX, 0, 11, CVec3Dfp32(8.0f, 8.0f, 8.0f), OBJECT_FLAGS_PHYSOBJECT, 0, 0);
	m_spServer->Object_SetPhysics_3(pWall->m_iObject, Box);
	// No EXPLOSION key is given, so the sound, damage and shockwave below cannot depend on an
	// explosion object having been made.
	CWObject_Projectile* pProj =
		Proj({{"DAMAGE", "12,Pierce"}, {"HITSOUND_WEAPON", "Thunk"}, {"SHOCKWAVE", "64,10,5"}, {"IMPACTFORCE", "3"}});
	CCollisionInfo Info = Hit(pWall->m_iObject, CVec3Dfp32(1.0f, 0.0f, 0.0f));
	EXPECT_EQ(Collide(pProj, pWall->m_iObject, Info), 2);
	EXPECT_TRUE(Destroyed(pProj->m_iObject));
	const std::string Thunk = "Sound " + std::to_string(m_spMapData->GetResourceIndex_Sound("Thunk"));
	// The unset fire sound (-1) is passed on at the start; then the weapon hit sound.
	ASSERT_EQ(Sounds().size(), 2u);
	// The blank after the number is part of the comparison. Without it, index -1 would also match
	// -10, and index 1 would match 12.
	EXPECT_EQ(Sounds()[0].substr(0, 9), "Sound -1 ");
	EXPECT_EQ(Sounds()[1].substr(0, Thunk.size() + 1), Thunk + " ");
	ASSERT_EQ(pWall->m_lDamage.size(), 1u);
	EXPECT_EQ(pWall->m_lDamage[0].m_Damage, 12);
	// The key names only Pierce; the impact adds the second type bit.
	EXPECT_EQ(pWall->m_lDamage[0].m_DamageType, DAMAGETYPE_PIERCE | DAMAGETYPE_SNIPER);
	// The force is 3 units long, from IMPACTFORCE, and points along x.
	EXPECT_EQ(pWall->m_lDamage[0].m_Force, CVec3Dfp32(3.0f, 0.0f, 0.0f));
	EXPECT_EQ(pWall->Count(OBJMSG_PHYSICS_SHOCKWAVE), 1);
	// The type bit stays for good.
	EXPECT_TRUE(pProj->m_Damage.m_DamageType & DAMAGETYPE_SNIPER);
	// The collision acts once.
	EXPECT_EQ(Collide(pProj, pWall->m_iObject, Info), 0);
	EXPECT_EQ(pWall->m_lDamage.size(), 1u);
}

TEST_F(WeaponsProjectile, AHeadHitOnANonPlayerDealsAThousand)
{
	// The large damage needs three things at once: a character, hit location 1 and no player flag.
	// The first case has them all and each of the others lacks one, so it keeps the 12 of its key.
	struct
	{
		int m_ObjectFlags;
		int m_Location;
		const char* m_pDamage;
		int m_Expected;
	} lCases[] = {
		{OBJECT_FLAGS_CHARACTER, 1, "12", 1000},
		{OBJECT_FLAGS_CHARACTER, 2, "12", 12},
		{OBJECT_FLAGS_CHARACTER | OBJECT_FLAGS_PLAYER, 1, "12", 12},
		{0, 1, "12", 12},
	};
	for (const auto& c : lCases)
	{
		CWObject_WeaponsTarget* pChar = Target(c.m_ObjectFlags);
		CWObject_Projectile* pProj = Proj({{"DAMAGE", c.m_pDamage}});
		CCollisionInfo Info = Hit(pChar->m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f), c.m_Location);
		Collide(pProj, pChar->m_iObject, Info);
		ASSERT_EQ(pChar->m_lDamage.size(), 1u);
		EXPECT_EQ(pChar->m_lDamage[0].m_Damage, c.m_Expected) << c.m_ObjectFlags << " " << c.m_Location;
		// The location is passed on in all four cases, also where it does not change the damage.
		EXPECT_EQ(pChar->m_lDamage[0].m_HitLocation, c.m_Location);
	}
}

TEST_F(WeaponsProjectile, ANoDestroyProjectileSticksInCharactersAndGoesOnPlayers)
{
	CWObject_WeaponsTarget* pPlayer = Target(OBJECT_FLAGS_CHARACTER | OBJECT_FLAGS_PLAYER);
	CWObject_Projectile* pOnPlayer = Proj({{"FLAGS", "NODESTROY"}});
	CCollisionInfo OnPlayer = Hit(pPlayer->m_iObject);
	// A player is the exception to NODESTROY: the projectile does not stick in one but is
	// destroyed like an ordinary projectile.
	EXPECT_EQ(Collide(pOnPlayer, pPlayer->m_iObject, OnPlayer), 2);
	EXPECT_TRUE(Destroyed(pOnPlayer->m_iObject));

	CWObject_WeaponsTarget* pChar = Target(OBJECT_FLAGS_CHARACTER);
	CWObject_Projectile* pStuck = Proj({{"FLAGS", "NODESTROY"}, {"MODEL0", "Bolt"}, {"REMOVEATTACHEDMODEL", "MODEL0"}});
	CCollisionInfo OnChar = Hit(pChar->m_iObject);
	// The local position differs from the contact's world position, which is the origin, so the
	// check on m_Pos below shows which of the two was used.
	OnChar.m_LocalPos = CVec3Dfp32(0.0f, 0.0f, 40.0f);
	EXPECT_EQ(Collide(pStuck, pChar->m_iObject, OnChar), 2);
	EXPECT_FALSE(Destroyed(pStuck->m_iObject));
	EXPECT_TRUE(pStuck->m_ClientFlags & PROJECTILE_CLIENTFLAGS_STUCK);
	EXPECT_EQ(int(pStuck->m_iObjectParent), pChar->m_iObject);
	EXPECT_EQ(pStuck->m_iAttachedTo, pChar->m_iObject);
	// Once it has a parent, m_Pos is relative to that parent, so it holds the local contact point.
	EXPECT_EQ(pStuck->m_Pos.GetRow(3), CVec3Dfp32(0.0f, 0.0f, 40.0f));
	// REMOVEATTACHEDMODEL names model 0, which is therefore cleared when the projectile sticks.
	EXPECT_EQ(pStuck->m_iModel[0], 0);
	EXPECT_TRUE(ConsoleHas("Attach " + std::to_string(pStuck->m_iObject) + "->" + std::to_string(pChar->m_iObject)));
	// Stuck: only its motion stops; no timeout and no countdown.
	pStuck->SetDuration(0);
	Tick(5);
	EXPECT_FALSE(Destroyed(pStuck->m_iObject));

	// NODESTROY with NOATTACH: nothing happens.
	CWObject_Projectile* pNone = Proj({{"FLAGS", "NODESTROY NOATTACH"}});
	// The same player contact that destroyed the first projectile is used again, so the added
	// NOATTACH makes the difference.
	EXPECT_EQ(Collide(pNone, pPlayer->m_iObject, OnPlayer), 0);
	EXPECT_FALSE(Destroyed(pNone->m_iObject));
}

TEST_F(WeaponsProjectile, ExplodeOnTimeoutWithAndWithoutADestroyDelay)
{
	for (const char* pDelay : {"0", "0.25"})
	{
		// The count is taken anew for each delay, because the first round's explosion may still be
		// in the world during the second.
		const int nBefore = CountOf("CWObject_Ext_Model");
		CWObject_Projectile* pProj =
			Proj({{"FLAGS", "EXPLODEONTIMEOUT"}, {"EXPLOSION", "Ext_Model"}, {"DURATION", "0"}, {"DESTROYDELAY", pDelay}});
		pProj->m_ClientFlags |= PROJECTILE_CLIENTFLAGS_STOPPED;
		Tick(2); // creation, then the refresh that times out
		// The explosion belongs to the timeout itself. A destroy delay holds back only the
		// projectile's removal, so both delays give one explosion at this point.
		EXPECT_EQ(CountOf("CWObject_Ext_Model"), nBefore + 1) << pDelay;
		if (CStr(pDelay) == "0")
			EXPECT_TRUE(Destroyed(pProj->m_iObject));
		else
		{
			EXPECT_FALSE(Destroyed(pProj->m_iObject));
			// With a delay of 0.25 the projectile outlives five more ticks and goes on the sixth.
			// Checking both sides of the limit catches a countdown that is one tick off in either
			// direction.
			Tick(5);
			EXPECT_FALSE(Destroyed(pProj->m_iObject));
			Tick(1);
			EXPECT_TRUE(Destroyed(pProj->m_iObject));
		}
	}
}

TEST_F(WeaponsProjectile, ACharacterHitSoundNeedsAnAngle)
{
	CWObject_WeaponsTarget* pChar = Target(OBJECT_FLAGS_CHARACTER);
	CWObject_Projectile* pProj = Proj({{"HITSOUND_HUMAN_DEFAULT", "Flesh"}});
	const std::string Flesh = "Sound " + std::to_string(m_spMapData->GetResourceIndex_Sound("Flesh"));
	CCollisionInfo Info = Hit(pChar->m_iObject);
	// The surface faces up, so vz is the speed along its normal. The limit is strict: -0.05 is too
	// slow, -0.1 is exactly on the limit and still silent, and -0.2 sounds.
	for (fp32 vz : {-0.1f, -0.05f, -0.2f})
	{
		pProj->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, vz);
		// The call log grows across calls, so it is cleared to count the sounds of this one alone.
		m_spServer->m_lCalls.clear();
		pProj->PlayHitSound(&Info, true);
		EXPECT_EQ(Sounds().size(), (vz < -0.1f) ? 1u : 0u) << vz;
		if (!Sounds().empty())
		{
			EXPECT_EQ(Sounds()[0].substr(0, Flesh.size()), Flesh);
		}
	}
	// Without the angle flag it plays; hit locations 18 and 19 are not a character hit.
	m_spServer->m_lCalls.clear();
	pProj->PlayHitSound(&Info, false);
	EXPECT_EQ(Sounds().size(), 1u);
	// Object, velocity and flag stay as they were, so the changed hit location alone silences the
	// sound.
	Info.m_iObjectTag = 18;
	m_spServer->m_lCalls.clear();
	pProj->PlayHitSound(&Info, false);
	EXPECT_TRUE(Sounds().empty());
}

TEST_F(WeaponsProjectile, AnExplosionThatCannotBeMadeIsReported)
{
	CWObject_WeaponsTarget* pWall = Target(0);
	CWObject_Projectile* pProj = Proj({{"EXPLOSION", "NoSuchExplosionClass"}});
	CCollisionInfo Info = Hit(pWall->m_iObject);
	Collide(pProj, pWall->m_iObject, Info);
	EXPECT_TRUE(ConsoleHas("(CWObject_Projectile::Explode) Failed to create explosion."));
	// A failed creation must not keep the projectile alive: the rest of the impact still runs its
	// course.
	EXPECT_TRUE(Destroyed(pProj->m_iObject));
}

TEST_F(WeaponsProjectile, AlignedExplosionFramesStayOrthonormal)
{
	CMat4Dfp32 Own;
	Own.Unit();
	// The six axis directions are the hard cases, because building a frame with a fixed helper
	// axis breaks down when the normal is parallel to it. The last two are tilted but still of
	// length 1: 0.36 + 0.64 and 0.9216 + 0.0784.
	const CVec3Dfp32 lNormals[] = {CVec3Dfp32(1, 0, 0), CVec3Dfp32(-1, 0, 0), CVec3Dfp32(0, 1, 0), CVec3Dfp32(0, -1, 0),
		CVec3Dfp32(0, 0, 1), CVec3Dfp32(0, 0, -1), CVec3Dfp32(0.6f, 0.0f, 0.8f), CVec3Dfp32(0.96f, 0.28f, 0.0f)};
	for (int Axis = 0; Axis < 3; Axis++)
		for (const CVec3Dfp32& N : lNormals)
		{
			CCollisionInfo Info = Hit(0, CVec3Dfp32(10.0f, 0.0f, 0.0f));
			Info.m_Plane.n = N;
			CMat4Dfp32 Mat;
			// With type 1 the normal becomes the row that Axis selects, and the other two rows
			// only have to complete the frame.
			CWObject_Projectile::GetExplosionMatrix(Own, Info, 1, Axis, Mat);
			const std::string What = std::to_string(Axis) + " " + N.GetString().Str();
			EXPECT_TRUE(Mat.GetRow(Axis).AlmostEqual(N, 1e-5f)) << What;
			for (int r = 0; r < 3; r++)
			{
				EXPECT_NEAR(Mat.GetRow(r).Length(), 1.0f, 1e-5f) << What;
				// Comparing each row with the next, wrapping at 3, covers the pairs 0-1, 1-2 and
				// 2-0.
				EXPECT_NEAR(Mat.GetRow(r).Dot(Mat.GetRow((r + 1) % 3)), 0.0f, 1e-5f) << What;
			}
			CVec3Dfp32 z;
			Mat.GetRow(0).CrossProduct(Mat.GetRow(1), z);
			// A mirrored frame would pass the length and angle checks above. Only the cross
			// product of x and y tells it apart.
			EXPECT_TRUE(z.AlmostEqual(Mat.GetRow(2), 1e-5f)) << What << " right-handed";
			// The aligned explosion sits five units out along the normal: for a normal of (0, 0,
			// 1) that is (10, 0, 5).
			EXPECT_TRUE(Mat.GetRow(3).AlmostEqual(CVec3Dfp32(10.0f, 0.0f, 0.0f) + N * 5.0f, 1e-4f)) << What;
		}
	// Reflected: x is the flight mirrored on the surface, z up, at point + normal.
	CCollisionInfo Floor = Hit(0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	// The flight has -0.8 along the floor's normal, and mirroring adds twice 0.8 back, so z
	// becomes 0.8 while x keeps its 0.6.
	Own.SetRow(0, CVec3Dfp32(0.6f, 0.0f, -0.8f));
	CMat4Dfp32 Mat;
	CWObject_Projectile::GetExplosionMatrix(Own, Floor, 0, 0, Mat);
	EXPECT_TRUE(Mat.GetRow(0).AlmostEqual(CVec3Dfp32(0.6f, 0.0f, 0.8f), 1e-5f));
	// The reflected type stands one unit off the surface, not five like the aligned one.
	EXPECT_EQ(Mat.GetRow(3), CVec3Dfp32(0.0f, 0.0f, 1.0f));
}

TEST_F(WeaponsProjectile, AttachOnHitHangsTheAttachClassOnACharacter)
{
	CWObject_WeaponsTarget* pChar = Target(OBJECT_FLAGS_CHARACTER);
	CWObject_Projectile* pProj =
		Proj({{"ATTACHONOBJECTS", "CHARACTERS"}, {"ATTACHCLASSCHAR", "AttachModel"}, {"MODEL0", "Bolt"}});
	const int nBefore = CountOf("CWObject_AttachModel");
	CCollisionInfo Info = Hit(pChar->m_iObject);
	// Called directly, so no explosion, damage or destruction takes part in what is counted here.
	pProj->AttachOnHit(&Info);
	EXPECT_EQ(CountOf("CWObject_AttachModel"), nBefore + 1);
	// The projectile gives up its own model once the attached object exists, so that the bolt is
	// not shown twice.
	EXPECT_EQ(pProj->m_iModel[0], 0);
	// A world hit is not in the mask.
	CWObject_WeaponsTarget* pWall = Target(OBJECT_FLAGS_WORLD);
	// ATTACHCLASS sets a class for world hits too, so the object mask alone is left to prevent the
	// attachment.
	CWObject_Projectile* pOther = Proj({{"ATTACHONOBJECTS", "CHARACTERS"}, {"ATTACHCLASS", "AttachModel"}});
	CCollisionInfo OnWall = Hit(pWall->m_iObject);
	pOther->AttachOnHit(&OnWall);
	EXPECT_EQ(CountOf("CWObject_AttachModel"), nBefore + 1);
}

TEST_F(WeaponsProjectile, AttachExplosionAndSoundKeys)
{
	CWObject_Projectile* pObj = Proj({{"MAXRENDEROFFSETBLENDTIME", "0.5"}, {"ATTACHCLASSWORLD", "Nail"},
		{"ATTACHCLASSCHAR", "Barb"}, {"ATTACHALIGNED", "2"}, {"ATTACHALIGNEDAXIS", "2"}, {"EXPLOSIONUW", "Bubbles"},
		{"EXPLOSIONALIGNAXIS", "1"}, {"HITSOUND_WORLD", "Thunk"}, {"SOUND_LRP", "Whoosh"}, {"SOUND_FIRE", "Twang"}});
	EXPECT_EQ(pObj->m_MaxRenderOffsetBlendTime, 0.5f);
	EXPECT_STREQ(pObj->m_AttachClassWorld.Str(), "Nail");
	EXPECT_STREQ(pObj->m_AttachClassChar.Str(), "Barb");
	// Any value other than 0 would read as true, and the 2 is stored as 1. The axis beside it is a
	// real number and keeps its 2.
	EXPECT_EQ(pObj->m_bAttachAligned, 1);
	EXPECT_EQ(pObj->m_AttachAlignedAxis, 2);
	EXPECT_STREQ(pObj->m_ExplosionClassUW.Str(), "Bubbles");
	EXPECT_EQ(pObj->m_ExplosionAlignAxis, 1);
	EXPECT_EQ(pObj->m_iSoundHitWorld, m_spMapData->GetResourceIndex_Sound("Thunk"));
	EXPECT_EQ(pObj->m_iSoundLRP, m_spMapData->GetResourceIndex_Sound("Whoosh"));
	EXPECT_EQ(pObj->m_iSoundFire, m_spMapData->GetResourceIndex_Sound("Twang"));
	// The comparison above would also hold if both lookups failed in the same way, so the index is
	// checked to be a real one.
	EXPECT_GT(pObj->m_iSoundFire, 0);
	// "ATTACHCLASS" sets both; a later one-sided key changes only its side.
	CWObject_Projectile* pBoth = Proj({{"ATTACHCLASS", "Nail"}, {"ATTACHCLASSCHAR", "Barb"}});
	EXPECT_STREQ(pBoth->m_AttachClassWorld.Str(), "Nail");
	EXPECT_STREQ(pBoth->m_AttachClassChar.Str(), "Barb");

	// The underwater explosion only in a liquid, and only when one is named.
	W()->m_MediumFlags = XW_MEDIUM_LIQUID;
	CWObject_Projectile* pBoom = Proj({{"EXPLOSION", "Blast"}, {"EXPLOSIONUW", "Bubbles"}});
	EXPECT_STREQ(pBoom->GetExplosionClass(CVec3Dfp32(0.0f, 0.0f, 0.0f)).Str(), "Bubbles");
	EXPECT_STREQ(Proj({{"EXPLOSION", "Blast"}})->GetExplosionClass(CVec3Dfp32(0.0f, 0.0f, 0.0f)).Str(), "Blast");
	// The same projectile now gives the other class, so the medium is looked up at the time of the
	// call and not fixed at creation.
	W()->m_MediumFlags = XW_MEDIUM_AIR;
	EXPECT_STREQ(pBoom->GetExplosionClass(CVec3Dfp32(0.0f, 0.0f, 0.0f)).Str(), "Blast");

	// A whole turn of spin is no spin.
	CWObject_Projectile* pTurn = Proj({{"ROTVELOCITY", "1,0,0"}});
	EXPECT_NEAR(pTurn->m_PhysRotVelocity.m_Angle, 0.0f, 1e-5f);
	// A rotation by nothing has no axis of its own, and normalizing a zero vector would give NaN.
	// The axis must stay finite, as later motion still uses it.
	for (int k = 0; k < 3; k++)
		EXPECT_TRUE(std::isfinite(pTurn->m_PhysRotVelocity.m_Axis.k[k])) << k;
}

TEST_F(WeaponsProjectile, TheAttachPickupIsMadeFromItsTemplate)
{
	SetTemplates("*Gem\n{\n\t*RPGCLASS \"Probe\"\n}\n");
	CWObject_Projectile* pObj = Proj({{"ATTACHPICKUP", "Gem"}});
	ASSERT_TRUE(pObj->m_spAttachPickup);
	EXPECT_TRUE(dynamic_cast<CRPG_Object_Probe*>(pObj->m_spAttachPickup.Get()));
	// No item: no muzzle.
	CVec3Dfp32 Point(1.0f, 2.0f, 3.0f);
	// On failure the point must be left alone. The odd starting values would show a write.
	EXPECT_FALSE(pObj->GetMuzzlePoint(nullptr, 0.0f, Point));
	EXPECT_EQ(Point, CVec3Dfp32(1.0f, 2.0f, 3.0f));
}

TEST_F(WeaponsProjectile, TheTemplateIncludesEveryNamedClassAndSound)
{
	SetTemplates("*Gem\n{\n\t*RPGCLASS \"Probe\"\n}\n");
	// The blanks around Puff are deliberate: the name has to be trimmed before it is included, or
	// the lookup of Puff below would add a second resource.
	spCRegistry spTemplate = NWorldTest::Keys({{"ATTACHCLASSWORLD", "Nail"}, {"EXPLOSIONUW", "Bubbles"},
		{"TRAILUW", "Wake"}, {"TIMEOUT_EFFECT", " Puff , 2, 0.5"}, {"SOUND_LRP", "Whoosh"}, {"HITSOUND_WEAPON", "Clash"},
		{"HITEFFECT_WORLD_WOOD", "Splinters"}, {"HITSOUND_HUMAN_PLATE", "Clang"}, {"HITEFFECT_HUMAN_CLOTH", "Threads"},
		{"ATTACHPICKUP", "Gem"}});
	Events().clear();
	const int nBefore = m_spMapData->GetNumResources();
	CWObject_Projectile::OnIncludeTemplate(spTemplate, m_spMapData, m_spServer);
	const int nAfter = m_spMapData->GetNumResources();
	// Six classes and three sounds make nine. The check allows more, because the pickup's template
	// may bring in resources of its own.
	EXPECT_GE(nAfter, nBefore + 9);
	// Looking up a name that is not there yet adds it, so these lookups are the test: if one name
	// had been left out, the total would rise above nAfter.
	for (const char* pClass : {"Nail", "Bubbles", "Wake", "Puff", "Splinters", "Threads"})
		m_spMapData->GetResourceIndex_Class(pClass);
	for (const char* pSound : {"Whoosh", "Clash", "Clang"})
		m_spMapData->GetResourceIndex_Sound(pSound);
	EXPECT_EQ(m_spMapData->GetNumResources(), nAfter);
	EXPECT_FALSE(Events().empty()); // the pickup's RPG template
	// A missing template is accepted and must simply do nothing; an exception here would fail the
	// test.
	CWObject_Projectile::OnIncludeTemplate(nullptr, m_spMapData, m_spServer);
}

TEST_F(WeaponsProjectile, AStuckProjectileStopsAndOnlyStops)
{
	CWObject_Projectile* pObj = Proj({{"VELOCITY", "10"}, {"ROTVELOCITY", "0,0,0.25"}, {"DURATION", "0.1"}});
	pObj->m_NextRefresh = m_spServer->GetGameTick();
	// Confirms that it really moves beforehand, or the zero velocity further down would prove
	// nothing.
	ASSERT_GT(pObj->m_PhysVelocity.Length(), 1.0f);
	// The flag is set by hand, so there is no parent and no contact, and the refresh has nothing
	// but the flag to act on.
	pObj->m_ClientFlags |= PROJECTILE_CLIENTFLAGS_STUCK;
	const CVec3Dfp32 Pos = pObj->m_LinkedPos.GetRow(3);
	Tick(5);
	EXPECT_EQ(pObj->m_PhysVelocity.Length(), 0.0f);
	EXPECT_EQ(pObj->m_PhysRotVelocity.m_Angle, 0.0f);
	// The velocity has to be cleared before the object is moved even once, or the position would
	// already differ.
	EXPECT_EQ(pObj->m_LinkedPos.GetRow(3), Pos);
	// It does not time out while stuck.
	EXPECT_FALSE(Destroyed(pObj->m_iObject));
}

TEST_F(WeaponsProjectile, TheClientDataIsMadeFromTheModelsOwnOrRefused)
{
	EXPECT_THROW(CWObject_Projectile::GetProjectileClientData(nullptr), CCException);
	// The extended model's client data becomes the projectile's, with its time scale.
	TPtr<CWObject_Client> spCopy = new CWObject_Client;
	TPtr<CWObject_Ext_Model::CClientData> spBase = new CWObject_Ext_Model::CClientData;
	// A value other than the usual 1 shows that the time scale was carried over and not set
	// afresh.
	spBase->m_TimeScale = 0.25f;
	spCopy->m_lspClientObj[0] = spBase.Get();
	CWObject_Projectile::CClientData* pCD = CWObject_Projectile::GetProjectileClientData(spCopy);
	ASSERT_TRUE(pCD);
	EXPECT_EQ(pCD->m_TimeScale, 0.25f);
	// The second call must find the data it made before. Building it again would lose the render
	// offset stored in between.
	EXPECT_EQ(CWObject_Projectile::GetProjectileClientData(spCopy), pCD);
	// Anything else in the slot is refused.
	TPtr<CWObject_Client> spOther = new CWObject_Client;
	spOther->m_lspClientObj[0] = new CReferenceCount;
	EXPECT_THROW(CWObject_Projectile::GetProjectileClientData(spOther), CCException);
	// A copy takes the render offset.
	CWObject_Projectile::CClientData Copy;
	pCD->m_RenderOffset = 0x12345678u;
	// The time scale belongs to the extended model's part of the data, so the copy has to cover
	// the base class as well as the projectile's own field.
	Copy.AutoVar_Serialize(AUTOVAR_OP_COPY, 0, pCD, m_spMapData);
	EXPECT_EQ(Copy.m_RenderOffset, 0x12345678u);
	EXPECT_EQ(Copy.m_TimeScale, 0.25f);
}

TEST_F(WeaponsProjectile, TheClientRenderAddsTheRenderOffsetAndWaitsForTheSpawn)
{
	CWObject_Projectile* pObj = Proj({{"MODEL", "Bolt"}});
	CWeaponsClient Client;
	CWObject_Client* pCopy = Copy(Client, pObj->m_iObject);
	ASSERT_TRUE(pCopy);
	NTestSupport::CTestEngine Engine;
	pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine);
	ASSERT_EQ(Engine.m_lModels.size(), 1u);
	// The first position is kept as a base and only the difference is checked, so the test does
	// not depend on where the model is normally drawn.
	const CVec3Dfp32 P0 = Engine.m_lModels[0].m_Pos.GetRow(3);
	// x byte 0x80 is +127 at range 127; no blend time keeps all of it.
	CWObject_Projectile::GetProjectileClientData(pCopy)->m_RenderOffset = 0x00804040u;
	pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine);
	ASSERT_EQ(Engine.m_lModels.size(), 2u);
	EXPECT_NEAR(Engine.m_lModels[1].m_Pos.GetRow(3).k[0] - P0.k[0], 127.0f, 1e-3f);
	pCopy->m_ClientFlags |= EXTMODEL_CLIENTFLAGS_WAITSPAWN;
	pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine);
	// Still the two models from before: the waiting flag suppresses drawing altogether, not just
	// the offset.
	EXPECT_EQ(Engine.m_lModels.size(), 2u);
}

// The world's "pickup_projectile" stand-in: records what it is sent.
class CWObject_pickup_projectile : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	// Static, because the projectile creates this object itself and the test has no pointer to it.
	// The list outlives the object and the test, so it must be cleared before use.
	static std::vector<CWObject_Message> ms_lReceived;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		ms_lReceived.push_back(_Msg);
		return 1;
	}
};
std::vector<CWObject_Message> CWObject_pickup_projectile::ms_lReceived;
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_pickup_projectile, CWObject);

namespace
{
// Builds the smallest surface that has a material: one sequence with one key frame. The caller has
// to keep the returned pointer, because the collision record holds only a raw one.
TPtr<CXW_Surface> SurfaceOf(int _Material)
{
	TPtr<CXW_Surface> spSurf = new CXW_Surface;
	spSurf->SetNumSequences(1);
	spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
	spSurf->m_lspSequences[0]->m_lspKeys[0]->m_MaterialType = _Material;
	return spSurf;
}
} // namespace

TEST_F(WeaponsProjectile, WorldHitsTakeTheEffectOfTheSurfaceKindAndTheMaterialsSound)
{
	CWObject_WeaponsTarget* pWall = Target(OBJECT_FLAGS_WORLD);
	const int iThunk = m_spMapData->GetResourceIndex_Sound("Thunk");
	// 25 and 29 both count as wood. The others have no effect of their own, and no surface at all,
	// a large number or a negative one must also end at the default and not index outside a table.
	struct
	{
		int m_Material; // -1: no surface
		const char* m_pEffect;
	} lCases[] = {{25, "TestThing"}, {29, "TestThing"}, {64, "WeaponsGame"}, {-1, "WeaponsGame"}, {200, "WeaponsGame"},
		{-30, "WeaponsGame"}};
	for (const auto& Case : lCases)
	{
		// Kind 2 (wood) has its own effect; every other kind falls back to kind 0's.
		CWObject_Projectile* pProj = Proj({{"HITEFFECT_WORLD_WOOD", "TestThing"}, {"HITEFFECT_WORLD_DEFAULT", "WeaponsGame"},
			{"HITSOUND_WORLD", "Thunk"}});
		// Declared inside the loop so that the surface lives until the last use of Info, which
		// points to it.
		TPtr<CXW_Surface> spSurf = (Case.m_Material == -1) ? nullptr : SurfaceOf(Case.m_Material);
		CCollisionInfo Info = Hit(pWall->m_iObject, CVec3Dfp32(4.0f, 5.0f, 6.0f));
		Info.m_pSurface = spSurf.Get();
		const int nThing = CountOf("CWObject_TestThing"), nGame = CountOf("CWObject_WeaponsGame");
		m_spServer->m_lCalls.clear();
		// Explode is called directly, so the same projectile can play its hit sound again below
		// without the once-only rule of a collision getting in the way.
		pProj->Explode(pWall->m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f), &Info, true);
		const bool bWood = CStr(Case.m_pEffect) == "TestThing";
		EXPECT_EQ(CountOf("CWObject_TestThing"), nThing + (bWood ? 1 : 0)) << Case.m_Material;
		EXPECT_EQ(CountOf("CWObject_WeaponsGame"), nGame + (bWood ? 0 : 1)) << Case.m_Material;
		ASSERT_EQ(Sounds().size(), 1u) << Case.m_Material;
		// Searching backwards from position 0 can only match at the start, so this tests for a
		// prefix.
		EXPECT_EQ(Sounds()[0].rfind("Sound " + std::to_string(iThunk) + " ", 0), 0u);
		// The hit sound alone gives the world's sound too.
		m_spServer->m_lCalls.clear();
		pProj->PlayHitSound(&Info, true);
		EXPECT_EQ(Sounds().size(), 1u);
	}
	// The effect is owned by the hit object, at the collision point.
	for (size_t i = 1; i < m_spServer->m_lspObjects.size(); i++)
		if (CWObject* p = m_spServer->m_lspObjects[i])
			if (CStr(p->MRTC_ClassName()) == "CWObject_TestThing")
			{
				// The effect belongs to what was hit and not to the projectile.
				EXPECT_EQ(p->m_iOwner, pWall->m_iObject);
				EXPECT_EQ(p->m_LinkedPos.GetRow(3), CVec3Dfp32(4.0f, 5.0f, 6.0f));
			}
}

TEST_F(WeaponsProjectile, CharacterHitsFallBackToTheDefaultMaterial)
{
	CWObject_WeaponsTarget* pChar = Target(OBJECT_FLAGS_CHARACTER);
	CWObject_Projectile* pProj = Proj({{"HITEFFECT_HUMAN_DEFAULT", "TestThing"}, {"HITSOUND_HUMAN_DEFAULT", "Flesh"},
		{"HITSOUND_WEAPON", "Clash"}});
	// Material 0's sound once it is 0 for the character's material (a plain object has
	// material 0: its own entry).
	pProj->m_liSoundHitHuman[0] = m_spMapData->GetResourceIndex_Sound("Flesh");
	CCollisionInfo Info = Hit(pChar->m_iObject, CVec3Dfp32(1.0f, 2.0f, 3.0f));
	m_spServer->m_lCalls.clear();
	pProj->Explode(pChar->m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f), &Info, false);
	EXPECT_EQ(CountOf("CWObject_TestThing"), 1);
	// The weapon's sound, then the flesh.
	ASSERT_EQ(Sounds().size(), 2u);
	EXPECT_EQ(Sounds()[0].rfind("Sound " + std::to_string(m_spMapData->GetResourceIndex_Sound("Clash")) + " ", 0), 0u);
	EXPECT_EQ(Sounds()[1].rfind("Sound " + std::to_string(m_spMapData->GetResourceIndex_Sound("Flesh")) + " ", 0), 0u);
	// The hit sound alone: the weapon's first here too.
	m_spServer->m_lCalls.clear();
	pProj->PlayHitSound(&Info, false);
	EXPECT_EQ(Sounds().size(), 2u);
	// A material entry of 0 takes material 0's sound.
	pProj->m_liSoundHitHuman[0] = 0;
	m_spServer->m_lCalls.clear();
	// Material 0's entry is now 0 itself, so the fallback finds no sound either. The one that
	// remains is the weapon's.
	pProj->Explode(pChar->m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f), &Info, false);
	EXPECT_EQ(Sounds().size(), 1u);
	// No record: no sound, no attach.
	m_spServer->m_lCalls.clear();
	pProj->PlayHitSound(nullptr, false);
	pProj->AttachOnHit(nullptr);
	EXPECT_TRUE(Sounds().empty());
	// A reflected explosion of a projectile without a heading still has a sound frame.
	CMat4Dfp32 Own, Mat;
	Own.Unit();
	// The x row is the flight direction, and a zero one cannot be mirrored or normalized. The
	// result then takes the world's x as its heading and still stands upright.
	Own.SetRow(0, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	CWObject_Projectile::GetExplosionMatrix(Own, Info, 0, 0, Mat);
	EXPECT_EQ(Mat.GetRow(0), CVec3Dfp32(1.0f, 0.0f, 0.0f));
	EXPECT_NEAR(Mat.GetRow(2).k[2], 1.0f, 1e-5f);
}

TEST_F(WeaponsProjectile, AWorldHitLeavesThePickupOrTheWorldsAttachClass)
{
	SetTemplates("*Gem\n{\n\t*RPGCLASS \"Probe\"\n}\n");
	CWObject_WeaponsTarget* pWall = Target(OBJECT_FLAGS_WORLD);
	CCollisionInfo Info = Hit(pWall->m_iObject);
	// A pickup of the projectile's RPG object, for 199 ticks, settling at once.
	CWObject_Projectile* pProj = Proj({{"ATTACHONOBJECTS", "WORLD"}, {"ATTACHPICKUP", "Gem"}, {"ATTACHCLASS", "AttachModel"}});
	const int nAttach = CountOf("CWObject_AttachModel");
	CWObject_pickup_projectile::ms_lReceived.clear();
	pProj->AttachOnHit(&Info);
	// Both a pickup and an attach class are given, and the pickup wins.
	EXPECT_EQ(CountOf("CWObject_AttachModel"), nAttach);
	EXPECT_EQ(CountOf("CWObject_pickup_projectile"), 1);
	const std::vector<CWObject_Message>& l = CWObject_pickup_projectile::ms_lReceived;
	ASSERT_EQ(l.size(), 2u);
	// The lifetime comes first and the item second, so the order of the two messages is checked
	// along with their contents.
	EXPECT_EQ(l[0].m_Msg, OBJMSG_ITEM_SETLIFETIME);
	EXPECT_EQ(l[0].m_Param0, 199);
	EXPECT_EQ(l[1].m_Msg, OBJMSG_ITEM_CARRY);
	EXPECT_EQ(l[1].m_Param0, 0);
	EXPECT_EQ(l[1].m_Param1, 1);
	// Compares addresses: the pickup is handed the projectile's own item, not one made anew from
	// the template.
	EXPECT_EQ(l[1].m_pData, static_cast<void*>(pProj->m_spAttachPickup.Get()));
	// Without a pickup the world's class, and the character's when that is empty.
	CWObject_Projectile* pNail = Proj({{"ATTACHONOBJECTS", "WORLD"}, {"ATTACHCLASSCHAR", "AttachModel"}, {"MODEL0", "Bolt"}});
	pNail->AttachOnHit(&Info);
	EXPECT_EQ(CountOf("CWObject_AttachModel"), nAttach + 1);
	EXPECT_EQ(pNail->m_iModel[0], 0);
}

TEST_F(WeaponsProjectile, StuckInTheWorldOrOnASkeletonNode)
{
	// The world: it stays out of the surface by the normal.
	CWObject_WeaponsTarget* pWall = Target(OBJECT_FLAGS_WORLD);
	CWObject_Projectile* pNail = Proj({{"FLAGS", "NODESTROY"}});
	CCollisionInfo OnWall = Hit(pWall->m_iObject, CVec3Dfp32(7.0f, 8.0f, 9.0f));
	EXPECT_EQ(Collide(pNail, pWall->m_iObject, OnWall), 2);
	EXPECT_TRUE(pNail->m_ClientFlags & PROJECTILE_CLIENTFLAGS_STUCK);
	// The contact is at z 9 and the normal is (0, 0, 1), so it rests one unit out, at z 10.
	EXPECT_EQ(pNail->m_LinkedPos.GetRow(3), CVec3Dfp32(7.0f, 8.0f, 10.0f));
	// Though the wall is an object with an index, a world hit records no object to follow.
	EXPECT_EQ(pNail->m_iAttachedTo, 0);
	// A skeleton node: placed by the node-local matrix, and said so.
	CWObject_WeaponsTarget* pChar = Target(OBJECT_FLAGS_CHARACTER);
	CWObject_Projectile* pBarb = Proj({{"FLAGS", "NODESTROY"}});
	CCollisionInfo OnNode = Hit(pChar->m_iObject);
	// Naming a node switches the placement from the local position to the node matrix, and the
	// node's number is kept in the projectile's data for later.
	OnNode.m_iLocalNode = 4;
	OnNode.m_LocalNodeMat = NWorldTest::At(0.0f, 3.0f, 0.0f);
	const std::vector<std::string> lLines = ConsoleOf([&] { EXPECT_EQ(Collide(pBarb, pChar->m_iObject, OnNode), 2); });
	EXPECT_EQ(pBarb->m_Data[7], 4);
	EXPECT_EQ(pBarb->m_iAttachedTo, pChar->m_iObject);
	bool bNodeLine = false;
	for (const std::string& Line : lLines)
		bNodeLine |= Line.rfind("LocalNodePos ", 0) == 0;
	EXPECT_TRUE(bNodeLine);
	// The whole line has to match here, while the node line above is checked by its beginning
	// only, as the numbers after it are not under test.
	EXPECT_NE(std::find(lLines.begin(), lLines.end(),
				  "Attach " + std::to_string(pBarb->m_iObject) + "->" + std::to_string(pChar->m_iObject)),
		lLines.end());
	// Penetrating: it explodes and stays, nothing pending.
	CWObject_Projectile* pThrough = Proj({{"FLAGS", "PENETRATING"}, {"DESTROYDELAY", "1"}});
	EXPECT_EQ(Collide(pThrough, pWall->m_iObject, OnWall), 2);
	// A destroy delay is set, so a pending flag of 0 shows that PENETRATING skips destruction
	// entirely and does not merely postpone it.
	EXPECT_EQ(pThrough->m_bDestroyPending, 0);
	EXPECT_FALSE(Destroyed(pThrough->m_iObject));
}

TEST_F(WeaponsProjectile, TheTimeoutEffectLeadsAndCarriesTheVelocity)
{
	CWObject_Projectile* pProj = Proj({{"TIMEOUT_EFFECT", "TestThing,2,0.5"}});
	m_spServer->Object_SetVelocity(pProj->m_iObject, CVec3Dfp32(10.0f, 0.0f, 0.0f));
	// The search below starts at the slots added after this point, so it finds the effect of this
	// timeout and nothing older.
	const size_t nObjects = m_spServer->m_lspObjects.size();
	pProj->OnTimeout();
	EXPECT_TRUE(Destroyed(pProj->m_iObject));
	CWObject* pEffect = nullptr;
	for (size_t i = nObjects; i < m_spServer->m_lspObjects.size(); i++)
		if (m_spServer->m_lspObjects[i] && CStr(m_spServer->m_lspObjects[i]->MRTC_ClassName()) == "CWObject_TestThing")
			pEffect = m_spServer->m_lspObjects[i];
	ASSERT_TRUE(pEffect);
	// The lead multiplies the velocity: 0 + 2 x 10 = 20 along x. The effect's own velocity is
	// scaled separately, 0.5 x 10 = 5.
	EXPECT_EQ(pEffect->m_LinkedPos.GetRow(3), CVec3Dfp32(20.0f, 0.0f, 0.0f));
	EXPECT_EQ(pEffect->m_PhysVelocity, CVec3Dfp32(5.0f, 0.0f, 0.0f));
	// No lead, no velocity scale: at the projectile, still; with a destroy delay the
	// projectile stays, pending.
	CWObject_Projectile* pPlain = Proj({{"TIMEOUT_EFFECT", "TestThing"}, {"DESTROYDELAY", "1"}});
	m_spServer->Object_SetVelocity(pPlain->m_iObject, CVec3Dfp32(10.0f, 0.0f, 0.0f));
	pPlain->OnTimeout();
	EXPECT_FALSE(Destroyed(pPlain->m_iObject));
	EXPECT_EQ(pPlain->m_bDestroyPending, 1);
	// One effect from each timeout: the destroy delay holds back the projectile but not its
	// effect.
	EXPECT_EQ(CountOf("CWObject_TestThing"), 2);
}

TEST_F(WeaponsProjectile, TheTraceDrawsItsHitAndRefusesWithoutARecord)
{
	CWObject_Projectile* pProj = Proj({});
	CCollisionInfo Info;
	// Without a record to fill, the trace reports no hit even when asked to draw.
	EXPECT_FALSE(pProj->TraceLine(CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(100.0f, 0.0f, 0.0f), nullptr, 0, true, true));
	CWObject_WeaponsTarget* pWall = Target(OBJECT_FLAGS_PHYSOBJECT, CVec3Dfp32(50.0f, 0.0f, 0.0f));
	CWO_PhysicsState Box(OBJECT_PRIMTYPE_BOX, 0, 11, CVec3Dfp32(8.0f, 8.0f, 8.0f), OBJECT_FLAGS_PHYSOBJECT, 0, 0);
	ASSERT_TRUE(m_spServer->Object_SetPhysics_3(pWall->m_iObject, Box));
	// Removes lines drawn earlier, so the count of one belongs to this trace.
	W()->m_lWires.clear();
	ASSERT_TRUE(pProj->TraceLine(CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(100.0f, 0.0f, 0.0f), &Info, 0, true, true));
	EXPECT_EQ(Info.m_iObject, pWall->m_iObject);
	ASSERT_EQ(W()->m_lWires.size(), 1u);
	EXPECT_EQ(W()->m_lWires[0].m_Color, 0xFF00FF00u);
	// The box's near face is at 50 - 8 = 42, so the drawn line ends at the hit and not at the
	// requested end of 100.
	EXPECT_NEAR(W()->m_lWires[0].m_p1.k[0], 42.0f, 1e-3f);
}
