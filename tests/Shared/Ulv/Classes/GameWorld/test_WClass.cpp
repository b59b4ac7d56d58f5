// World-object classes: the class records and their inherited handlers, the base
// handlers, objects made from entity keys, the base messages and the object's saved
// form.
#include "WObjTestSupport.h"

#include "WrittenBytes.h"
#include "XRCollisionInfo.h"

#include <cmath>
#include <cstring>

using namespace NWorldTest;
using NTestSupport::MessageOf;
using NTestSupport::WrittenBytes;

namespace
{
// The sixteen handler words of a record, in order.
std::vector<const void*> Handlers(const MRTC_RuntimeClass_WObject& _Rec)
{
	// Casting to plain pointers lets handlers of different signatures be compared as one list. The
	// tests below rely on this order: 0 and 1 are the two include hooks, 6 is client render, 15 is
	// the physics event.
	return {(const void*)_Rec.m_pfnOnIncludeClass, (const void*)_Rec.m_pfnOnIncludeTemplate,
		(const void*)_Rec.m_pfnOnClientCreate, (const void*)_Rec.m_pfnOnClientExecute,
		(const void*)_Rec.m_pfnOnClientRefresh, (const void*)_Rec.m_pfnOnClientPredict,
		(const void*)_Rec.m_pfnOnClientRender, (const void*)_Rec.m_pfnOnClientMessage,
		(const void*)_Rec.m_pfnOnClientNetMsg, (const void*)_Rec.m_pfnOnClientUpdate,
		(const void*)_Rec.m_pfnOnClientPrecache, (const void*)_Rec.m_pfnOnClientPrecacheClass,
		(const void*)_Rec.m_pfnOnClientLoad, (const void*)_Rec.m_pfnOnClientSave,
		(const void*)_Rec.m_pfnOnIntersectLine, (const void*)_Rec.m_pfnOnPhysicsEvent};
}

// The child handed back belongs to the registry in _spHolder, so the caller keeps the holder alive
// while using the key. Passing the same holder again replaces the registry, and the earlier key
// pointer must not be used after that.
CRegistry* Key(spCRegistry& _spHolder, const char* _pName, const char* _pValue)
{
	_spHolder = Keys({{_pName, _pValue}});
	return _spHolder->GetChild(0);
}
} // namespace

// ---------------------------------------------------------------------------------
// Class records
// ---------------------------------------------------------------------------------
TEST(WObjectClass, RecordsInheritTheNearestHandlers)
{
	// The base record is the yardstick: a class that defines no handler of its own must show the
	// same sixteen pointers, as TestThing does in the next check.
	const std::vector<const void*> lBase = Handlers(CWObject::m_RuntimeClass);
	EXPECT_EQ(Handlers(CWObject_TestThing::m_RuntimeClass), lBase);
	// TestRenderChild must take its pointers from TestRender, its direct parent, and not from
	// CWObject. Slots 6 and 0 prove it by address.
	const std::vector<const void*> lChild = Handlers(CWObject_TestRenderChild::m_RuntimeClass);
	EXPECT_EQ(lChild, Handlers(CWObject_TestRender::m_RuntimeClass));
	EXPECT_EQ(lChild[6], (const void*)&CWObject_TestRender::OnClientRender);
	EXPECT_NE(lChild[6], lBase[6]);
	EXPECT_EQ(lChild[0], (const void*)&CWObject_TestRender::OnIncludeClass);
	for (int i = 0; i < 16; i++)
	{
		// Slots 0, 1 and 6 are left out because TestRender may differ from the base there; the
		// other thirteen must have come down unchanged through both levels.
		if (i != 0 && i != 1 && i != 6)
		{
			EXPECT_EQ(lChild[size_t(i)], lBase[size_t(i)]) << i;
		}
	}
	for (const MRTC_RuntimeClass_WObject* pRec : {&CWObject::m_RuntimeClass, &CWObject_TestThing::m_RuntimeClass,
			 &CWObject_TestRender::m_RuntimeClass, &CWObject_TestRenderChild::m_RuntimeClass})
	{
		EXPECT_EQ(pRec->m_pfnOnClientPrecache, &CWObject::OnClientPrecache) << pRec->m_ClassName;
		EXPECT_EQ(pRec->m_Flags, 0x100u) << pRec->m_ClassName;
	}
	EXPECT_EQ(CWObject::m_RuntimeClass.m_pParent, &CReferenceCount::m_RuntimeClass);
	EXPECT_EQ(CWObject_TestRenderChild::m_RuntimeClass.m_pParent, &CWObject_TestRender::m_RuntimeClass);
	EXPECT_EQ(CWObject_TestThing::m_RuntimeClass.m_ClassSize, int32(sizeof(CWObject_TestThing)));

	// Made by name: found in any case, not counted as a dynamic instance.
	MRTC_RuntimeClass* pRec = MRTC_GetObjectManager()->GetClassRegistry()->GetRuntimeClass("cwobject_testthing");
	// The lookup must give the address of the class's own static record, not a copy, so the
	// pointers themselves are compared.
	ASSERT_EQ(pRec, &CWObject_TestThing::m_RuntimeClass);
	// The object is made through the record's function pointer directly. That path leaves the
	// dynamic flag and the instance counter alone, which the next checks confirm.
	TPtr<CReferenceCount> spObj = pRec->m_pfnCreateObject();
	EXPECT_NE(dynamic_cast<CWObject_TestThing*>(spObj.Get()), nullptr);
	EXPECT_FALSE(spObj->MRTC_IsDynamic());
	EXPECT_EQ(pRec->m_nDynamicInstances, 0);
	// The map data class has a runtime record too, but not one of the world-object kind, so the
	// conversion has to answer null instead of a record without handler slots.
	EXPECT_EQ(MRTC_RuntimeClass_WObject::FromRuntimeClass(&CMapData::m_RuntimeClass), nullptr);
}

TEST(WObjectClass, BasePhysicsEventOnlyFillsTheAccelerationOfEventZero)
{
	// Event 0 is the one that writes a matrix, so a null output has to be accepted here as well.
	EXPECT_EQ(CWObject::OnPhysicsEvent(nullptr, nullptr, nullptr, 0, 0.0f, 0.05f, nullptr, nullptr), 0);
	// A rotated and shifted matrix makes a stray write visible. Event 2 runs first to show that
	// the matrix is left alone; event 0 then has real content to overwrite.
	CMat4Dfp32 Mat;
	Mat.SetZRotation(0.1f);
	Mat.k[3][0] = 5.0f;
	const CMat4Dfp32 Before = Mat;
	EXPECT_EQ(CWObject::OnPhysicsEvent(nullptr, nullptr, nullptr, 2, 0.0f, 0.05f, &Mat, nullptr), 0);
	EXPECT_EQ(memcmp(&Mat, &Before, sizeof(Mat)), 0);
	EXPECT_EQ(CWObject::OnPhysicsEvent(nullptr, nullptr, nullptr, 0, 0.0f, 0.05f, &Mat, nullptr), 0);
	CMat4Dfp32 Unit;
	Unit.Unit();
	// memcmp compares bits, so even a -0.0 where Unit() writes 0.0 would fail.
	EXPECT_EQ(memcmp(&Mat, &Unit, sizeof(Mat)), 0);
}

TEST_F(WObjWorld, BaseLineTestUsesThePrimitive)
{
	CWObject* pObj = NewObject();
	ASSERT_NE(pObj, nullptr);
	// The line runs along x through the origin, from -40 to 40, so a box centred there is crossed
	// and one raised by 100 in z is missed.
	const CVec3Dfp32 p0(-40, 0, 0), p1(40, 0, 0);

	// No primitive: no hit, and the caller's record stays as it was.
	CCollisionInfo CI;
	// An odd distance serves as a marker: a miss must not reset the record, or 123 would be lost.
	CI.m_Distance = 123.0f;
	EXPECT_FALSE(CWObject::OnIntersectLine(pObj, m_spServer, p0, p1, -1, -1, &CI));
	EXPECT_FALSE(CI.m_bIsValid);
	EXPECT_EQ(CI.m_Distance, 123.0f);
	EXPECT_FALSE(CWObject::OnIntersectLine(nullptr, m_spServer, p0, p1, -1, -1, &CI));

	struct SCase
	{
		const char* m_pPrim;
		bool m_bHit;
	};
	const SCase lCases[] = {
		{"BOX,8,8,8", true},
		{"BOX,8,8,8,0,0,100,OFFSET", false}, // moved above the line
		{"MODEL,0,0,0,0,0,0,Crate", true},   // the model's own box
		{"POINT", false},
	};
	for (const SCase& Case : lCases)
	{
		// Start from an empty state in each round, so that the answer depends on this case's
		// primitive and on none left from the round before.
		pObj->m_PhysState = CWO_PhysicsState();
		pObj->Phys_AddPrimitive(Case.m_pPrim, &pObj->m_PhysState);
		// Both forms of the call are tried: without a record the test must still answer hit or
		// miss, and with one it must also fill in the object's index.
		EXPECT_EQ(CWObject::OnIntersectLine(pObj, m_spServer, p0, p1, -1, -1, nullptr), Case.m_bHit) << Case.m_pPrim;
		CCollisionInfo Hit;
		EXPECT_EQ(CWObject::OnIntersectLine(pObj, m_spServer, p0, p1, -1, -1, &Hit), Case.m_bHit) << Case.m_pPrim;
		if (Case.m_bHit)
		{
			EXPECT_TRUE(Hit.m_bIsValid) << Case.m_pPrim;
			EXPECT_EQ(Hit.m_iObject, pObj->m_iObject);
		}
	}

	// A nearer valid hit already in the record stays; the answer is still a hit.
	pObj->m_PhysState = CWO_PhysicsState();
	pObj->Phys_AddPrimitive("BOX,8,8,8", &pObj->m_PhysState);
	CCollisionInfo Nearer;
	// The stored hit lies 1 unit along the line, while the box is far more than 1 unit from the
	// start at x = -40. The object's own hit is therefore the farther one and must not replace
	// index 99.
	Nearer.m_bIsValid = 1;
	Nearer.m_Distance = 1.0f;
	Nearer.m_iObject = 99;
	EXPECT_TRUE(CWObject::OnIntersectLine(pObj, m_spServer, p0, p1, -1, -1, &Nearer));
	EXPECT_EQ(Nearer.m_iObject, 99);
	EXPECT_EQ(Nearer.m_Distance, 1.0f);
}

TEST_F(WObjWorld, IncludeHelpersRegisterTheKeysValues)
{
	spCRegistry spTemplate = Keys({{"MODEL", "Barrel"}, {"SOUND", "Creak"}, {"ANIM", "Walk:3"}, {"CLASS", "TestRender"}});
	CWObject::IncludeModelFromKey("MODEL", spTemplate, m_spMapData);
	CWObject::IncludeSoundFromKey("SOUND", spTemplate, m_spMapData);
	CWObject::IncludeAnimFromKey("ANIM", spTemplate, m_spMapData);
	CWObject::IncludeClassFromKey("CLASS", spTemplate, m_spMapData);
	// A key that is absent and a null registry both have to pass without adding a resource, which
	// the count below confirms.
	CWObject::IncludeModelFromKey("NOKEY", spTemplate, m_spMapData);
	CWObject::IncludeModelFromKey("MODEL", nullptr, m_spMapData);
	// Four includes give five resources because index 0 is already taken; the new ones follow in
	// call order from 1.
	ASSERT_EQ(m_spMapData->GetNumResources(), 5);
	EXPECT_EQ(m_spMapData->GetResourceName(1), CStr("XMD:Barrel"));
	EXPECT_EQ(m_spMapData->GetResourceName(2), CStr("SND:Creak"));
	// An animation value carries a suffix after the colon, which is cut off before the name is
	// registered: "Walk:3" becomes "Walk".
	EXPECT_EQ(m_spMapData->GetResourceName(3), CStr("ANM:Walk"));
	EXPECT_EQ(m_spMapData->GetResourceName(4), CStr("CLS:TestRender"));
	// Including a class also runs that class's own include handler, which notes "class" here. The
	// list is static, so this exact comparison needs it to be empty when the test starts.
	EXPECT_EQ(CWObject_TestRender::ms_lIncludes, std::vector<std::string>{"class"});
}

// ---------------------------------------------------------------------------------
// Objects from entity keys
// ---------------------------------------------------------------------------------
TEST_F(WObjWorld, FlagKeys)
{
	CWObject* pObj = NewObject();
	spCRegistry spKey;
	struct SCase
	{
		// The pointer to member lets one loop check both server and client flags.
		const char* m_pName;
		const char* m_pValue;
		uint32 CWObject::*m_pField;
		uint32 m_Expected;
	};
	// The cases mix separators (plus, comma, space), letter case and plain numbers. "s0+s3" is bit
	// 0 and bit 3, 1 + 8 = 9; "velocity 0x100" joins the named bit 0x80 with the number to 0x180.
	// An empty server value means all eight bits, 255.
	const SCase lCases[] = {
		{"SERVERFLAGS", "", &CWObject::m_ServerFlags, 255},
		{"SERVERFLAGS", "s0+s3", &CWObject::m_ServerFlags, 0x9},
		{"SERVERFLAGS", "S7", &CWObject::m_ServerFlags, 0x80},
		{"CLIENTFLAGS", "INVISIBLE,NOUPDATE", &CWObject::m_ClientFlags, 0x5},
		{"CLIENTFLAGS", "velocity 0x100", &CWObject::m_ClientFlags, 0x180},
	};
	for (const SCase& Case : lCases)
	{
		// The preset shows that a key replaces the flags and does not add to them: with old bits
		// kept, "s0+s3" would give 0xFFF9 and not 9.
		pObj->*Case.m_pField = 0xFFF0;
		pObj->OnEvalKey(Key(spKey, Case.m_pName, Case.m_pValue));
		EXPECT_EQ(pObj->*Case.m_pField, Case.m_Expected) << Case.m_pName << " " << Case.m_pValue;
	}
	pObj->OnEvalKey(Key(spKey, "INTERSECTNOTIFY", "CHARACTER+PLAYER"));
	EXPECT_EQ(pObj->m_IntersectNotifyFlags, 0x30);
	pObj->OnEvalKey(Key(spKey, "ANIM2", "-7"));
	EXPECT_EQ(pObj->m_iAnim2, -7);
	// The tick must be set before the key is read, because the animation time is turned into a
	// creation tick at once: 10 - 4 = 6, and the animation tick read back is 10 - 6 = 4.
	m_spServer->m_GameTick = 10;
	pObj->OnEvalKey(Key(spKey, "ANIMTIME", "4"));
	EXPECT_EQ(pObj->GetAnimTick(m_spServer), 4.0f);
	EXPECT_EQ(pObj->m_CreationGameTick, 6.0f);
	// Ignored keys and lower-case spellings have no effect.
	const std::string Before = pObj->GetDump(m_spMapData).Str();
	for (const char* pName : {"NAME", "COMMENT", "name", "comment", "$X", "OGR_1", "BRUSH_PLANE_3", "OTHER"})
		pObj->OnEvalKey(Key(spKey, pName, "ANIM0"));
	// The dump stands in for a field-by-field comparison, so a change is noticed if it touches
	// something the dump prints.
	EXPECT_EQ(std::string(pObj->GetDump(m_spMapData).Str()), Before);
}

TEST_F(WObjWorld, PhysicsPrimitiveKeys)
{
	CWObject* pObj = NewObject();
	// The owner has to be known before the key is read, since EXCLUDEOWNER copies the current
	// owner index into the state.
	pObj->m_iOwner = 12;
	spCRegistry spKey;
	// The value lists the type, three dimensions, three offsets, then physics flags, object flags,
	// intersect flags and the exclusion. It goes into a temporary state; the object's real one
	// waits for OnFinishEvalKeys.
	pObj->OnEvalKey(Key(spKey, "PHYSPRIM0", "BOX,16,16,32,0,0,32,ROTATION,PHYSOBJECT,CHARACTER+PHYSMODEL,EXCLUDEOWNER"));
	ASSERT_NE(pObj->m_spTempPhysState.Get(), nullptr);
	// This reference points into the temporary state, which OnFinishEvalKeys drops below, so it
	// must not be read after that call.
	const CWO_PhysicsState& T = *pObj->m_spTempPhysState;
	EXPECT_EQ(T.m_nPrim, 1);
	EXPECT_EQ(T.m_Prim[0].m_PrimType, OBJECT_PRIMTYPE_BOX);
	EXPECT_EQ(T.m_Prim[0].m_Dim[0], 16);
	EXPECT_EQ(T.m_Prim[0].m_Dim[1], 16);
	EXPECT_EQ(T.m_Prim[0].m_Dim[2], 32);
	EXPECT_EQ(T.m_Prim[0].m_Offset[0], 0);
	EXPECT_EQ(T.m_Prim[0].m_Offset[2], 32);
	EXPECT_EQ(T.m_PhysFlags, OBJECT_PHYSFLAGS_ROTATION);
	EXPECT_EQ(T.m_ObjectFlags, OBJECT_FLAGS_PHYSOBJECT);
	EXPECT_EQ(T.m_ObjectIntersectFlags, OBJECT_FLAGS_CHARACTER | OBJECT_FLAGS_PHYSMODEL);
	EXPECT_EQ(T.m_iExclude, 12);
	EXPECT_EQ(MessageOf([&] { pObj->OnEvalKey(Key(spKey, "PHYSPRIM1", "SPHERE,4")); }), "Too many physics primitives.");

	// Finishing applies the state to the object and drops the temporary one.
	pObj->OnFinishEvalKeys();
	EXPECT_EQ(pObj->m_spTempPhysState.Get(), nullptr);
	EXPECT_EQ(pObj->m_PhysState.m_ObjectIntersectFlags, 0x22);

	CWObject* pOther = NewObject();
	EXPECT_EQ(MessageOf([&] { pOther->OnEvalKey(Key(spKey, "PHYSPRIM0", "CONE,1,2,3")); }), "Invalid primtive: CONE,1,2,3");
	EXPECT_EQ(MessageOf([&] { pOther->OnEvalKey(Key(spKey, "PHYSPRIM0", "0,1")); }), "Invalid primtive: 0,1");
	pOther->OnEvalKey(Key(spKey, "PHYSPRIM0", "SPHERE,300,0,0,0,0,0"));
	// A dimension keeps its low eight bits: 300 - 256 = 44.
	EXPECT_EQ(pOther->m_spTempPhysState->m_Prim[0].m_Dim[0], 44);
	// No object flags were given in the key, so this is the default.
	EXPECT_EQ(pOther->m_spTempPhysState->m_ObjectFlags, OBJECT_FLAGS_PHYSOBJECT);

	// A world that refuses the state: the warning and the state's description.
	m_spServer->m_bWorldSolid = true;
	pOther->OnFinishEvalKeys();
	// The literal is split after \xA7 because a hex escape takes in every hex digit that follows;
	// joined, "cf80" would become part of the escape.
	EXPECT_EQ(ConsoleCount("\xA7"
						   "cf80WARNING: Unable to set temporary physics state."),
		1);
	EXPECT_EQ(m_Log.Count("PHYSSTATE: Flg 0000, MFlg 0000000b, Excl -1, ObjFlg 0004, 0000, MSD 32.000000, PRIM: PT 2"), 1);
	// The temporary state is dropped even when the world refuses it, so a later finish cannot
	// apply it again.
	EXPECT_EQ(pOther->m_spTempPhysState.Get(), nullptr);

	// Model primitives name a model with collision.
	CWO_PhysicsState State;
	pOther->Phys_AddPrimitive("MODEL,0,0,0,0,0,0,Crate", &State);
	EXPECT_EQ(State.m_nPrim, 1);
	EXPECT_EQ(m_spMapData->GetResourceName(State.m_Prim[0].m_iPhysModel), CStr("XMD:Crate"));
	for (const char* pModel : {"Plain", "Missing"})
	{
		// A refused model must not count as a primitive: the state stays at zero whether the model
		// lacks collision or cannot be found.
		CWO_PhysicsState Refused;
		pOther->Phys_AddPrimitive(CStr("MODEL,1,1,1,0,0,0,") + pModel, &Refused);
		EXPECT_EQ(Refused.m_nPrim, 0) << pModel;
	}
	EXPECT_EQ(ConsoleCount("\xA7"
						   "cf80WARNING (CWObject_Model::Phys_AddPrimitive): Model was not a physics-model."),
		1);
	EXPECT_EQ(ConsoleCount("\xA7"
						   "cf80WARNING (CWObject_Model::Phys_AddPrimitive): Invalid model-index."),
		1);
}

TEST_F(WObjWorld, PlacementAndNameKeys)
{
	// The prefix must be set before spawning, because names are upper-cased and prefixed while the
	// keys are read: "door" is stored as "P_DOOR", and target and parent names go the same way.
	m_spServer->m_NamePrefix = "P_";
	const int iObj = m_spServer->Spawn(Keys({{"CLASSNAME", "TestThing"}, {"ORIGIN", "10 20 30"}, {"ANGLE", "90"},
		{"TARGETNAME", "door"}, {"TARGET", "lamp"}, {"PARENT", "nobody"}}));
	CWObject* pObj = m_spServer->Object_Get(iObj);
	ASSERT_NE(pObj, nullptr);
	// Rows are the object's axes. A turn of 90 degrees about z takes the x axis to +y, so row 0 is
	// (0, 1, 0) and row 1 is (-1, 0, 0).
	const fp32 lRows[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
	for (int r = 0; r < 3; r++)
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(pObj->m_Pos.k[r][c], lRows[r][c], 1e-6) << r << "," << c;
	EXPECT_EQ(pObj->m_Pos.GetRow(3).y, 20.0f);
	EXPECT_STREQ(pObj->m_Name, "P_DOOR");
	EXPECT_EQ(pObj->m_TargetName, CStr("P_LAMP"));
	EXPECT_EQ(pObj->m_ParentName, CStr("P_NOBODY"));

	// ANGLES: X, then Y, then Z; the translation stays.
	spCRegistry spKey;
	// The new angles replace the earlier 90 degrees: cos 180 = -1 in the first element, where
	// adding them up to 270 would give 0.
	pObj->OnEvalKey(Key(spKey, "ANGLES", "0 0 180"));
	EXPECT_NEAR(pObj->m_Pos.k[0][0], -1.0f, 1e-6);
	EXPECT_EQ(pObj->m_Pos.GetRow(3).z, 30.0f);

	// A parent that names nothing leaves the object unparented, with the line.
	pObj->OnSpawnWorld();
	EXPECT_EQ(pObj->m_iObjectParent, 0);
	EXPECT_TRUE(ConsoleHas("(CWObject::OnSpawnWorld) Parent object 'P_NOBODY' not found."));
	// One that names an object makes it the parent.
	const int iParent = m_spServer->Spawn(Keys({{"CLASSNAME", "TestThing"}, {"TARGETNAME", "nobody"}}));
	// The parent name is looked up afresh on each call, so the same object that failed above is
	// linked once the named one exists.
	pObj->OnSpawnWorld();
	EXPECT_EQ(pObj->m_iObjectParent, iParent);
	// Parents naming each other: the second link would close a loop and is refused.
	CWObject* pParent = m_spServer->Object_Get(iParent);
	// Set directly, past the key code, so the prefix and upper case have to be written out here.
	pParent->m_ParentName = "P_DOOR";
	pParent->OnSpawnWorld();
	EXPECT_EQ(pParent->m_iObjectParent, 0);
	EXPECT_TRUE(ConsoleHas("(CWObject::OnSpawnWorld) Parent object 'P_DOOR' would make a cycle."));

	// A world that refuses a placement: the warning with the dump in the system log.
	m_spServer->m_bWorldSolid = true;
	pObj->OnEvalKey(Key(spKey, "ORIGIN", "1 2 3"));
	// ROTATION is handled as ANGLES is, which is why the second warning below speaks of ANGLES.
	pObj->OnEvalKey(Key(spKey, "ROTATION", "1 2 3"));
	EXPECT_EQ(m_Log.Count("\xA7"
						  "cf80WARNING: Failed setting ORIGIN, Entity: Name P_DOOR"),
		1);
	EXPECT_EQ(m_Log.Count("\xA7"
						  "cf80WARNING: Failed setting ANGLES, Entity: "),
		1);
}

TEST_F(WObjWorld, AnObjectThatKeepsTheBaseRefreshIsRefreshedOnce)
{
	CWObject* pObj = NewObject();
	m_spServer->m_GameTick = 5;
	pObj->OnCreate();
	EXPECT_EQ(pObj->m_CreationGameTick, 5.0f);
	EXPECT_EQ(pObj->m_NextRefresh, 6);
	for (int i = 0; i < 5; i++)
		m_spServer->Simulate();
	// Five ticks pass but one refresh is counted: the base refresh sets the no-refresh flag on its
	// first run, at tick 6, and the object is passed over from then on.
	EXPECT_EQ(m_spServer->m_lnRefreshes[size_t(pObj->m_iObject)], 1);
	EXPECT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH);
}

// ---------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------
TEST_F(WObjWorld, BaseMessages)
{
	CWObject* pObj = NewObject();
	// The fractions and signs are picked for the debug line further down, which rounds to the
	// nearest whole number: 1.4 gives 1 and -2.6 gives -3.
	pObj->m_LinkedPos.SetRow(3, CVec3Dfp32(1.4f, -2.6f, 300.0f));
	pObj->m_iObjectParent = 3;
	MRTC_snprintf(pObj->m_Name, sizeof(pObj->m_Name), "Door\xC4X");

	// 0x20 fills a matrix of exactly 64 bytes.
	uint8 lBlock[64];
	// The fill pattern shows that a block announced as 48 bytes is refused whole and not partly
	// filled.
	memset(lBlock, 0xAB, sizeof(lBlock));
	EXPECT_EQ(pObj->OnMessage(CWObject_Message(OBJSYSMSG_GETCAMERA, 0, 0, -1, 0, CVec3Dfp32(0, 0, 0),
				  CVec3Dfp32(0, 0, 0), lBlock, 48)),
		0);
	EXPECT_EQ(lBlock[0], 0xAB);
	EXPECT_EQ(lBlock[47], 0xAB);
	CMat4Dfp32 Camera;
	EXPECT_EQ(pObj->OnMessage(CWObject_Message(OBJSYSMSG_GETCAMERA, 0, 0, -1, 0, CVec3Dfp32(0, 0, 0),
				  CVec3Dfp32(0, 0, 0), &Camera, 64)),
		1);
	EXPECT_EQ(Camera.k[3][2], 300.0f);

	// 0x33 without data clears the slot and marks it all the same.
	pObj->m_iSound[1] = 9;
	// Cleared first, so that the equality below proves that the sound bit is the one bit set.
	pObj->m_DirtyMask = 0;
	EXPECT_EQ(pObj->OnMessage(CWObject_Message(OBJSYSMSG_SETSOUND, 1)), 1);
	EXPECT_EQ(pObj->m_iSound[1], 0);
	EXPECT_EQ(pObj->m_DirtyMask, uint32(CWO_DIRTYMASK_SOUND));
	// The size sent with a name counts its closing zero: 5 for "Bell", 4 for "Lid". The first
	// parameter is the slot.
	char lSound[] = "Bell";
	EXPECT_EQ(pObj->OnMessage(CWObject_Message(OBJSYSMSG_SETSOUND, 0, 0, -1, 0, CVec3Dfp32(0, 0, 0),
				  CVec3Dfp32(0, 0, 0), lSound, 5)),
		1);
	EXPECT_EQ(m_spMapData->GetResourceName(pObj->m_iSound[0]), CStr("SND:Bell"));
	char lModel[] = "Lid";
	EXPECT_EQ(pObj->OnMessage(CWObject_Message(OBJSYSMSG_SETMODEL, 2, 0, -1, 0, CVec3Dfp32(0, 0, 0),
				  CVec3Dfp32(0, 0, 0), lModel, 4)),
		1);
	EXPECT_EQ(m_spMapData->GetResourceName(pObj->m_iModel[2]), CStr("XMD:Lid"));
	// Tested with & and not for equality, because the sound bit from the messages above is still
	// in the mask.
	EXPECT_TRUE(pObj->m_DirtyMask & CWO_DIRTYMASK_MODEL);

	// 0x32: a nested 0x35 with an empty name answers 1, a missing model 0, a block of
	// another size nothing at all.
	char lEmpty[] = "";
	CWObject_Message Nested(OBJSYSMSG_SETMODEL, 0, 0, -1, 0, CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0), lEmpty, 1);
	auto Precache = [&](void* _pData, int _Size) {
		return pObj->OnMessage(CWObject_Message(OBJSYSMSG_PRECACHEMESSAGE, 0, 0, -1, 0, CVec3Dfp32(0, 0, 0),
			CVec3Dfp32(0, 0, 0), _pData, _Size));
	};
	EXPECT_EQ(Precache(&Nested, int(sizeof(Nested))), 1);
	char lMissing[] = "Missing";
	Nested.m_pData = lMissing;
	Nested.m_DataSize = 8;
	EXPECT_EQ(Precache(&Nested, int(sizeof(Nested))), 0);
	CStr Untouched("keep");
	// The size tells whether the data is a message at all. A string object passed here must be
	// neither read as one nor changed, which needs the two types to differ in size.
	EXPECT_EQ(Precache(&Untouched, int(sizeof(CStr))), 0);
	EXPECT_EQ(Untouched, CStr("keep"));

	// 0x34: the debug line, with the class name without "CWObject_", then the template.
	CStr Line;
	auto Debug = [&] {
		return pObj->OnMessage(CWObject_Message(OBJSYSMSG_GETDEBUGSTRING, 0, 0, -1, 0, CVec3Dfp32(0, 0, 0),
			CVec3Dfp32(0, 0, 0), &Line, int(sizeof(CStr))));
	};
	EXPECT_EQ(Debug(), 1);
	// The name comes out in lower case, accented letters included: 0xC4 becomes 0xE4.
	EXPECT_EQ(Line, CStr("1|TestThing|door\xE4x|1,-3,300|3|"));
	pObj->SetTemplateName("Lantern");
	EXPECT_EQ(Debug(), 1);
	EXPECT_EQ(Line, CStr("1|Lantern|door\xE4x|1,-3,300|3|"));
	// The text goes into a CStr, so the announced size has to be that of a CStr; 4 is refused. The
	// check depends on CStr not being 4 bytes long.
	EXPECT_EQ(pObj->OnMessage(CWObject_Message(OBJSYSMSG_GETDEBUGSTRING, 0, 0, -1, 0, CVec3Dfp32(0, 0, 0),
				  CVec3Dfp32(0, 0, 0), &Line, 4)),
		0);

	// 0x31 plays at the object, 0x30 destroys it, unknown ids answer 0.
	EXPECT_EQ(pObj->OnMessage(CWObject_Message(OBJSYSMSG_PLAYSOUND, 0, 0, -1, 0, CVec3Dfp32(0, 0, 0),
				  CVec3Dfp32(0, 0, 0), lSound, 5)),
		1);
	EXPECT_EQ(pObj->OnMessage(CWObject_Message(OBJSYSMSG_DESTROY)), 1);
	// The expected text is built after the destroy message, so the sound index must still be in
	// its slot then. The order matters too: sound first, then destroy.
	EXPECT_EQ(m_spServer->m_lCalls,
		(std::vector<std::string>{"Sound " + std::to_string(pObj->m_iSound[0]) + " (1.400,-2.600,300.000)", "Destroy 1"}));
	EXPECT_EQ(pObj->OnMessage(CWObject_Message(0x7777)), 0);
	EXPECT_EQ(CWObject::OnClientMessage(nullptr, nullptr, CWObject_Message(0x20)), 0);
}

TEST_F(WObjWorld, TeleportMovesToTheNamedObject)
{
	const int iTarget = m_spServer->Spawn(Keys({{"CLASSNAME", "TestThing"}, {"TARGETNAME", "spot"}, {"ORIGIN", "5 6 7"}}));
	const int iObj = m_spServer->Spawn(Keys({{"CLASSNAME", "TestThing"}}));
	CWObject* pObj = m_spServer->Object_Get(iObj);
	char lSpot[] = "SPOT", lNone[] = "NONE";
	auto Teleport = [&](char* _pName) {
		return pObj->OnMessage(CWObject_Message(OBJSYSMSG_TELEPORTOBJECT, 0, 0, -1, 0, CVec3Dfp32(0, 0, 0),
			CVec3Dfp32(0, 0, 0), _pName, int(strlen(_pName) + 1)));
	};
	// A name that no object bears answers 0, as does a message without data at the end.
	EXPECT_EQ(Teleport(lNone), 0);
	EXPECT_EQ(Teleport(lSpot), 1);
	EXPECT_EQ(pObj->m_LinkedPos.GetRow(3).y, 6.0f);
	EXPECT_NE(iTarget, iObj);
	EXPECT_EQ(pObj->OnMessage(CWObject_Message(OBJSYSMSG_TELEPORTOBJECT)), 0);
}

TEST_F(WObjWorld, DestroyClearsTheSoundsUnmarked)
{
	CWObject* pObj = NewObject();
	pObj->m_iSound[0] = 4;
	pObj->m_iSound[1] = 5;
	pObj->m_DirtyMask = 0;
	pObj->Destroy();
	EXPECT_EQ(pObj->m_iSound[0], 0);
	EXPECT_EQ(pObj->m_iSound[1], 0);
	// Unlike the sound message, which marks the slot it clears, Destroy empties both without
	// setting a dirty bit.
	EXPECT_EQ(pObj->m_DirtyMask, 0u);
	EXPECT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED);
}

// ---------------------------------------------------------------------------------
// Dump and saved form
// ---------------------------------------------------------------------------------
TEST_F(WObjWorld, ObjectDumpLine)
{
	CWObject* pObj = NewObject();
	MRTC_snprintf(pObj->m_Name, sizeof(pObj->m_Name), "gate");
	// Placed by the world: the physics box of a state without primitives is the cube of 8.
	pObj->m_GUID = 42;
	pObj->m_iOwner = 3;
	pObj->m_TargetName = "T";
	pObj->m_PhysVelocity = CVec3Dfp32(1, 0, 0);
	// The core's part is taken from its own dump, with a qualified call that gets past the
	// object's longer version, so its format is not repeated here.
	const std::string Expected = std::string("Name gate           , TName                                 , ") +
		pObj->CWObject_CoreData::GetDump(m_spMapData).Str() +
		", GUID 0042, Tgt T, Owner 0003, (Phys Flg 0000, MFlg 0000000b, Excl -1, ObjFlg 0080, 0000, MSD 32.000000), "
		"(PhysBox (-8.000,-8.000,-8.000), (8.000,8.000,8.000)), Vel (1.000,0.000,0.000), RotVel Axis "
		"(1.000,0.000,0.000), Angle 0.000";
	EXPECT_EQ(std::string(pObj->GetDump(m_spMapData).Str()), Expected);
	// The class name is padded to 24 characters: 18 letters and 6 blanks, 26 with the brackets.
	EXPECT_EQ(std::string(pObj->CWObject_CoreData::GetDump(m_spMapData).Left(26).Str()), "(CWObject_TestThing      )");
}

TEST_F(WObjWorld, ObjectSavedFormRoundTrips)
{
	CWObject* pObj = NewObject();
	m_spServer->Object_SetName(pObj->m_iObject, "LIFT");
	pObj->m_TargetName = "TOP";
	pObj->m_GUID = 77;
	pObj->m_IntersectNotifyFlags = 0x21;
	pObj->m_iOwner = -2;
	pObj->m_ServerFlags = 6;
	pObj->m_MoveParam[1] = 2.5f;
	pObj->m_iModel[0] = int16(m_spMapData->GetResourceIndex_Model("Lift"));
	pObj->m_Pos.SetRow(3, CVec3Dfp32(1, 2, 3));
	const std::vector<uint8> lBytes = WrittenBytes([&](CCFile* _pF) { pObj->OnSave(_pF, m_spMapData); });
	// The object's own part after the core's form.
	const std::vector<uint8> lTail(lBytes.end() - 40, lBytes.end());
	// A name is its length and then its letters, filled up with blanks to a multiple of four:
	// "TOP" needs one, "LIFT" none. The owner -2 is stored in 16 bits as 0xFFFE, and the first
	// move parameter is the default 0.4.
	const std::vector<uint8> lExpected = NTestSupport::CByteBuilder()
											 .U32(4).U8('L').U8('I').U8('F').U8('T')
											 .U32(3).U8('T').U8('O').U8('P').U8(' ')
											 .U32(77).U16(0x21).U16(0xFFFE).U32(6)
											 .F32(0.4f).F32(2.5f).F32(0.0f)
											 .m_Bytes;
	EXPECT_EQ(lTail, lExpected);

	CWObject* pLoaded = NewObject();
	TList_Vector<uint8> l;
	l.SetLen(int(lBytes.size()));
	memcpy(l.GetBasePtr(), lBytes.data(), lBytes.size());
	CCFile File;
	File.Open(l, FILEMODE_READ | FILEMODE_BINARY);
	pLoaded->OnLoad(&File, m_spMapData);
	EXPECT_STREQ(pLoaded->m_Name, "LIFT");
	EXPECT_EQ(pLoaded->m_TargetName, CStr("TOP"));
	// Equal indices can be expected because both objects use the same map data; the model is
	// registered there once.
	EXPECT_EQ(pLoaded->m_iModel[0], pObj->m_iModel[0]);
	const int iLoaded = pLoaded->m_iObject;
	// Saving the loaded object again covers the fields not checked one by one. Its index in the
	// world is not part of the form: it is kept through the load.
	EXPECT_EQ(WrittenBytes([&](CCFile* _pF) { pLoaded->OnSave(_pF, m_spMapData); }), lBytes);
	EXPECT_EQ(pLoaded->m_iObject, iLoaded);

	// Every cut of the form throws and leaves the object as it was.
	for (size_t n = 0; n < lBytes.size(); n += 5)
	{
		// A fresh object for each cut, so that the checks below compare with untouched defaults.
		// Steps of 5 make the cuts fall at varying places inside the 4-byte fields, and the full
		// length is never reached.
		CWObject* pKept = NewObject();
		TList_Vector<uint8> lCut;
		lCut.SetLen(int(n));
		if (n)
			memcpy(lCut.GetBasePtr(), lBytes.data(), n);
		CCFile Cut;
		Cut.Open(lCut, FILEMODE_READ | FILEMODE_BINARY);
		EXPECT_THROW(pKept->OnLoad(&Cut, m_spMapData), CCException) << n;
		// A cut within the last 40 bytes comes after the model and position have been read, yet
		// they must not show up here: loading may change the object only once the whole form has
		// been read.
		EXPECT_EQ(pKept->m_Name[0], 0);
		EXPECT_EQ(pKept->m_iModel[0], 0);
		EXPECT_EQ(pKept->m_Pos.k[3][0], 0.0f);
	}
}
