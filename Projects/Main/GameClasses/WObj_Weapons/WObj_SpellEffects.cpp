// The spell and weapon-hit effect objects.
#include "WObj_SpellEffects.h"
#include "WObj_WeaponsUtil.h"

#include "Client/WClient.h"
#include "Client/WClientClass.h"
#include "Server/WServer.h"
#include "WMapData.h"
#include "WObj_Char.h"

#include "MMisc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRModel.h"

#include <cmath>
#include <cstring>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_BoltThrower_Hit, CWObject_Ext_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_ShotGun_Hit, CWObject_Ext_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TraceLight2, CWObject_Ext_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Blizzard, CWObject_Ext_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_FireWall, CWObject_Ext_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Spell_FireBolt, CWObject_Projectile);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Weapon_MagicFlame, CWObject_Ext_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Explosion_Spawn, CWObject_Explosion);

namespace
{
// Turns key values given in seconds into ticks: a delay of 1.5 becomes 30.
const fp64 TICKS_PER_SECOND = 20.0;

fp32 Rand01() { return fp32(MRTC_Rand()) / 32767.0f; }

// The default target of g_pfnHitWallmark. A null world, or one that is not a CWorld_ClientCore,
// gets no mark because the cast yields null.
void CoreWallmark(CWorld_Client* _pWClient, const CMat4Dfp32& _Pos, fp32 _Size, fp32 _Tolerance, const char* _pSurface)
{
	if (CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient))
		pCore->Wallmark_CreateFromSurface(_Pos, _Size, _Tolerance, _pSurface, 0);
}

int ModelIndex(CMapData* _pMapData, const char* _pName)
{
	return _pMapData ? _pMapData->GetResourceIndex_Model(_pName) : 0;
}

// Data words are int32 slots that sometimes hold a float. The bits are copied rather than
// converted, so 1.0 is stored as 0x3F800000 and not as 1.
fp32 WordAsFloat(int32 _w)
{
	fp32 f;
	memcpy(&f, &_w, 4);
	return f;
}

int32 FloatAsWord(fp32 _f)
{
	int32 w;
	memcpy(&w, &_f, 4);
	return w;
}

// This bit is the one WObj_ProjectileTracer.h names WCLIENT_STATE_EFFECTS. A null world counts as
// effects off.
bool ClientEffectsOn(CWorld_Client* _pWClient) { return _pWClient && (_pWClient->GetState() & 0x1); }
} // namespace

// Callers test this for null before the call, so clearing it turns the marks off.
FHitWallmark g_pfnHitWallmark = &CoreWallmark;

// ---------------------------------------------------------------------------------
// Hit sparks and tracer
// ---------------------------------------------------------------------------------
void CWObject_BoltThrower_Hit::OnCreate()
{
	// The base runs first so that the models, duration and animation values set below have the
	// last word.
	CWObject_Ext_Model::OnCreate();
	SetModel(0, ModelIndex(GetMapData(), "Weapons\\Bolt"));
	SetModel(1, ModelIndex(GetMapData(), "Sprite:S_Spark01"));
	SetDuration(59);
	m_iAnim0 = 48;
	m_iAnim1 = 16;
	// The animation fields were written directly, so the change has to be flagged by hand.
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
}

void CWObject_ShotGun_Hit::OnCreate()
{
	CWObject_Ext_Model::OnCreate();
	SetModel(0, ModelIndex(GetMapData(), "Sprite:S_Spark01"));
	SetDuration(8);
	m_iAnim0 = 48;
	m_iAnim1 = 16;
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	(void)MRTC_Rand(); // one draw, kept so random sequences stay as they were
}

void CWObject_TraceLight2::OnCreate()
{
	CWObject_Ext_Model::OnCreate();
	SetModel(0, ModelIndex(GetMapData(), "Tracelight2"));
	SetDuration(29);
}

// The value is tested for equality, not against a threshold, so a refresh at another value adds no
// second mark. A null object or world answers false.
bool CWObject_ShotGun_Hit::MarksNow(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	return _pObj && _pObj->m_CreationGameTick == 1.0f && ClientEffectsOn(_pWClient);
}

void CWObject_ShotGun_Hit::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	if (MarksNow(_pObj, _pWClient) && g_pfnHitWallmark)
		g_pfnHitWallmark(_pWClient, _pObj->m_Pos, 6.0f, 4.0f, "S_BULLETMARK01");
	// The base refresh runs whether or not a mark was placed.
	CWObject_Ext_Model::OnClientRefresh(_pObj, _pWClient);
}

void CWObject_BoltThrower_Hit::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	if (CWObject_ShotGun_Hit::MarksNow(_pObj, _pWClient) && g_pfnHitWallmark)
	{
		// A quarter turn about row 1 on a local copy: the old row 0 becomes row 2 and the negated
		// row 2 becomes row 0. The minus sign keeps the handedness; identity turns into rows
		// (0,0,-1), (0,1,0), (1,0,0). The old row 0 is saved first because the next SetRow
		// overwrites it.
		CMat4Dfp32 Mat = _pObj->m_Pos;
		const CVec3Dfp32 x = Mat.GetRow(0);
		Mat.SetRow(0, -Mat.GetRow(2));
		Mat.SetRow(2, x);
		g_pfnHitWallmark(_pWClient, Mat, 6.0f, 4.0f, "S_BULLETMARK01");
	}
	CWObject_Ext_Model::OnClientRefresh(_pObj, _pWClient);
}

namespace
{
// Draws the first _nModels model slots with one shared animation state, skipping slots without a
// model. _nModels must not exceed the length of m_iModel; the callers pass 1, 2 or NUMMODELS.
void RenderSparks(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine, int _nModels)
{
	if (!_pObj || !_pEngine)
		return;
	CXR_AnimStateRec State;
	CWObject_Ext_Model::BuildAnimState(_pObj, _pWClient, State, 0, CWObject_Ext_Model::GetRenderTime(_pObj, _pWClient));
	// A fixed seed per object makes the random draws that follow repeat from frame to frame
	// instead of changing with each render.
	MRTC_SRand(uint32(_pObj->m_iObject));
	for (int i = 0; i < _nModels; i++)
		if (CXR_Model* pModel = CWObject_Ext_Model::ClientModel(_pWClient, _pObj->m_iModel[i]))
			_pEngine->Render_AddModel(pModel, _pObj->m_Pos, &State, XR_MODEL_STANDARD);
}
} // namespace

void CWObject_BoltThrower_Hit::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	// The spark in slot 1 is dropped once the value reaches 18, while the bolt in slot 0 goes on
	// being drawn. A null object passes 1 here and is turned away inside RenderSparks.
	RenderSparks(_pObj, _pWClient, _pEngine, (_pObj && _pObj->m_CreationGameTick < 18.0f) ? 2 : 1);
}

void CWObject_ShotGun_Hit::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	RenderSparks(_pObj, _pWClient, _pEngine, NUMMODELS);
}

// ---------------------------------------------------------------------------------
// Fire wall and fire bolt
// ---------------------------------------------------------------------------------
void CWObject_FireWall::OnFinishEvalKeys()
{
	// The word holds the bits of a float, so both the test and the new value go through the bit
	// copies. Another setting, such as 0.5, is kept as it is.
	if (WordAsFloat(m_Data[5]) == 1.0f)
	{
		m_Data[5] = FloatAsWord(fp32(MRTC_Rand()));
		m_DirtyMask |= CWO_DIRTYMASK_DATA;
	}
	CWObject::OnFinishEvalKeys();
}

void CWObject_Spell_FireBolt::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	if (!_pObj || !_pEngine)
		return;
	CMat4Dfp32 Mat;
	// Without a render matrix nothing is drawn, the light included.
	if (!GetRenderMatrix(_pObj, _pWClient, Mat, GetFrameFraction(_pWClient)))
		return;
	const fp32 Time = GetRenderTime(_pObj, _pWClient);
	CXR_AnimStateRec State;
	if (CXR_Model* pModel = ClientModel(_pWClient, _pObj->m_iModel[0]))
		if (GetAnimState(_pObj, _pWClient, State, 0, Time))
			_pEngine->Render_AddModel(pModel, Mat, &State, XR_MODEL_STANDARD);
	if (CXR_Model* pModel = ClientModel(_pWClient, _pObj->m_iModel[1]))
	{
		// The second model takes only its time from the object; its data words are constants. It
		// is therefore drawn even when GetAnimState gives the first model no state.
		CXR_AnimStateRec Fixed;
		Fixed.m_AnimTime0 = Time;
		Fixed.m_Data[0] = 140;
		Fixed.m_Data[1] = 1024;
		Fixed.m_Data[2] = 4;
		// The colour is above the largest int32, so it is cast to keep its 32 bits in the signed
		// word.
		Fixed.m_Data[3] = int32(SECONDMODEL_COLOUR);
		_pEngine->Render_AddModel(pModel, Mat, &Fixed, XR_MODEL_STANDARD);
	}
	// Added even when neither model could be found.
	_pEngine->Render_AddLight(_pObj->m_Pos.GetRow(3), CVec3Dfp32(0.63f, 0.63f, 0.42f), 128.0f, 0, 0, 0);
}

// ---------------------------------------------------------------------------------
// Magic flame object
// ---------------------------------------------------------------------------------
void CWObject_Weapon_MagicFlame::OnCreate()
{
	CWObject_Ext_Model::OnCreate();
	m_Data[0] = m_iOwner;
	m_Intensity = 160.0f;
	m_iAnim0 = 160;
	m_DirtyMask |= CWO_DIRTYMASK_DATA | CWO_DIRTYMASK_ANIM;
	// An owner index of 0 or below means no owner; the flame then stays where it was created,
	// attached to nothing.
	CWObject* pOwner = (m_pWServer && m_iOwner > 0) ? m_pWServer->Object_Get(m_iOwner) : nullptr;
	if (pOwner)
	{
		// The flame is placed before it is attached, so it is already at its raised spot when it
		// becomes a child. An owner at height 100 puts it at 148.
		m_pWServer->Object_SetPosition(m_iObject, pOwner->m_LinkedPos.GetRow(3) + CVec3Dfp32(0.0f, 0.0f, fp32(MAGICFLAME_RAISE)));
		m_pWServer->Object_AddChild(m_iOwner, m_iObject);
	}
}

void CWObject_Weapon_MagicFlame::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	if (!_pObj || !ClientEffectsOn(_pWClient))
		return;
	// The current offset and range become the previous ones before new ones are drawn; in the
	// other order both ends of the blend in OnClientRender would be equal. The first refresh also
	// overwrites the owner index that OnCreate left in word 0.
	_pObj->m_Data[0] = _pObj->m_Data[1];
	_pObj->m_Data[2] = _pObj->m_Data[3];
	const fp32 z = Rand01() * 8.0f;
	const fp32 y = Rand01() * 12.0f;
	const fp32 x = Rand01() * 12.0f;
	// The offset lies within 0..12, 0..12 and 0..8. The bound of 32 given to Pack32 has to match
	// the one OnClientRender gives to Unpack32.
	_pObj->m_Data[1] = int32(CVec3Dfp32(x, y, z).Pack32(32.0f));
	const fp32 Age = _pObj->GetAnimTick(_pWClient);
	// The range climbs by 32 per tick up to m_iAnim0, with a random 0..32 on top. With the 160 set
	// in OnCreate the climb ends after 5 ticks; at age 2 the range is 64 to 96.
	const fp32 Intensity = Rand01() * 32.0f + std::min(fp32(_pObj->m_iAnim0), 32.0f * Age);
	_pObj->m_Data[3] = FloatAsWord(Intensity);
}

void CWObject_Weapon_MagicFlame::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	CWObject_Ext_Model::OnClientRender(_pObj, _pWClient, _pEngine);
	if (!_pObj || !_pEngine)
		return;
	// The flickering light: offset and range between the last two client refreshes'
	// draws, at the frame's fraction of the tick. The words come from the copy, so a
	// range that is not a positive number adds no light.
	const fp32 f = GetFrameFraction(_pWClient);
	CVec3Dfp32 Before, Now;
	Before.Unpack32(uint32(_pObj->m_Data[0]), 32.0f);
	Now.Unpack32(uint32(_pObj->m_Data[1]), 32.0f);
	const fp32 RangeBefore = WordAsFloat(_pObj->m_Data[2]), RangeNow = WordAsFloat(_pObj->m_Data[3]);
	// Linear blend: 100 before, 140 now and a fraction of 0.25 give 110.
	const fp32 Range = RangeBefore + (RangeNow - RangeBefore) * f;
	// Written as a negated comparison so that NaN is turned away too; infinity needs the separate
	// test.
	if (!(Range > 0.0f) || !std::isfinite(Range))
		return;
	_pEngine->Render_AddLight(_pObj->m_Pos.GetRow(3) + Before + (Now - Before) * f, CVec3Dfp32(0.4f, 0.35f, 0.2f), Range, 0, 0, 0);
}

// ---------------------------------------------------------------------------------
// Explosion that throws objects
// ---------------------------------------------------------------------------------
void CWObject_Explosion_Spawn::OnCreate()
{
	CWObject_Explosion::OnCreate();
	m_MaxSpawn = m_MinSpawn = 0;
	// A countdown of 0 throws on the first refresh, so that is what happens without a SPAWNDELAY
	// key. The reset countdown starts at -1, which means no reset unless a key asks for one.
	m_SpawnCountdown = 0;
	m_MaxSpeed = m_MinSpeed = 0.0f;
	m_ResetCharCountdown = -1;
	m_lSpawnedGUIDs.clear();
}

// Delays are cut to whole ticks, so 0.99 seconds gives 19. A negative SPAWNDELAY is raised to 0
// because -1 is the mark for "already thrown"; a RESETCHARDELAY of -1 becomes -20 and, being below
// 0, never fires.
void CWObject_Explosion_Spawn::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "SPAWN")
	{
		m_SpawnName = Value;
		// The index is not kept; the lookup is made for its effect on the map data, ahead of the
		// creation by name in Throw.
		if (CMapData* pMapData = GetMapData(); pMapData && Value.Len())
			pMapData->GetResourceIndex_Class(Value.Str());
	}
	else if (Name == "MAXSPAWN")
		m_MaxSpawn = Value.Val_int();
	else if (Name == "MINSPAWN")
		m_MinSpawn = Value.Val_int();
	else if (Name == "MAXSPEED")
		m_MaxSpeed = fp32(Value.Val_fp8());
	else if (Name == "MINSPEED")
		m_MinSpeed = fp32(Value.Val_fp8());
	else if (Name == "SPAWNDELAY")
		m_SpawnCountdown = std::max(0, WObj_TruncToInt(Value.Val_fp8() * TICKS_PER_SECOND));
	else if (Name == "RESETCHARDELAY")
		m_ResetCharCountdown = WObj_TruncToInt(Value.Val_fp8() * TICKS_PER_SECOND);
	else
		CWObject_Explosion::OnEvalKey(_pKey);
}

// With a minimum of 2 and a maximum of 4, _r = 0.5 gives 0.5 x 3 + 2 = 3.5, hence 3. The sum is
// done in fp64 so that extreme key values cannot overflow an int.
int CWObject_Explosion_Spawn::ThrowCount(int _Min, int _Max, fp32 _r)
{
	return WObj_TruncToInt(std::floor(fp64(_r) * (fp64(_Max) - fp64(_Min) + 1.0) + fp64(_Min)));
}

void CWObject_Explosion_Spawn::Throw()
{
	int n = ThrowCount(m_MinSpawn, m_MaxSpawn, Rand01());
	if (n > EXPLOSIONSPAWN_MAXTHROW)
	{
		ConsoleWrite(CStr("CWObject_Explosion_Spawn::OnRefresh, %d objects of %s cut to %d", n, m_SpawnName.Str(),
			int(EXPLOSIONSPAWN_MAXTHROW)));
		n = EXPLOSIONSPAWN_MAXTHROW;
	}
	const CVec3Dfp32 Pos = m_LinkedPos.GetRow(3);
	// A count of zero or less skips the loop, so nothing is thrown.
	for (int i = 0; i < n; i++)
	{
		// Height is drawn from 0..1 and the two horizontal parts from -1..1, which keeps objects
		// from being thrown downwards.
		const fp32 z = Rand01();
		const fp32 y = 2.0f * Rand01() - 1.0f;
		const fp32 x = 2.0f * Rand01() - 1.0f;
		CVec3Dfp32 d(x, y, z);
		d.Normalize();
		// Speeds of 100 to 300 with a draw of 0.25 give 150.
		const fp32 s = Rand01() * (m_MaxSpeed - m_MinSpeed) + m_MinSpeed;
		const CVec3Dfp32 v = d * s;
		// The same vector serves as start offset and as velocity, so a faster object also appears
		// farther out: at speed 150 it starts 150 units from the centre.
		const CVec3Dfp32 At = Pos + v;
		const int iObj = m_pWServer->Object_Create_4(m_SpawnName.Str(), At.k[0], At.k[1], At.k[2]);
		// A negative index means the creation failed. The loop carries on with the next object, so
		// fewer than n may exist afterwards.
		if (iObj < 0)
		{
			ConsoleWrite(CStr("CWObject_Explosion_Spawn::OnRefresh, Failed to spawn %s at %s", m_SpawnName.Str(),
				At.GetString().Str()));
			continue;
		}
		m_pWServer->Object_SetVelocity(iObj, v);
		m_lSpawnedGUIDs.push_back(m_pWServer->Object_GetGUID(iObj));
	}
}

void CWObject_Explosion_Spawn::ResetCharacters()
{
	for (const int32 GUID : m_lSpawnedGUIDs)
	{
		// A GUID of 0 stands for no object and is not looked up.
		CWObject* pObj = GUID ? m_pWServer->Object_GetWithGUID(GUID) : nullptr;
		if (!CWObject_Character::IsCharacter(pObj))
			continue;
		const int iObj = pObj->m_iObject;
		m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_RESETSTATE, 0), iObj);
		if (!m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_GHOST, 0), iObj))
			m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_KILL, 0, 0, -1, int16(m_iObject)), iObj);
	}
}

void CWObject_Explosion_Spawn::OnRefresh()
{
	if (m_pWServer)
	{
		if (m_SpawnCountdown == 0)
		{
			// Marked as done before the throw, so later refreshes go straight to the reset
			// countdown.
			m_SpawnCountdown = -1;
			Throw();
		}
		else if (m_SpawnCountdown > 0)
			m_SpawnCountdown--;
		// The reset delay counts from the throw and starts in the same refresh. With both delays
		// at 2 ticks, the throw comes on the third refresh and the reset on the fifth; a reset
		// delay of 0 acts right after the throw.
		if (m_SpawnCountdown == -1)
		{
			if (m_ResetCharCountdown == 0)
			{
				ResetCharacters();
				m_ResetCharCountdown = -1;
			}
			else if (m_ResetCharCountdown > 0)
				m_ResetCharCountdown--;
		}
	}
	CWObject_Explosion::OnRefresh();
}

void CWObject_Explosion_Spawn::OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Explosion::OnIncludeTemplate(_pReg, _pMapData, _pWServer);
	if (_pReg && _pMapData)
		IncludeClassFromKey("SPAWN", _pReg, _pMapData);
}

void CWObject_Explosion_Spawn::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	if (!_pObj)
		return;
	// The drop shadow once, on the first render of the copy (client slot 2 marks it).
	if (!_pObj->m_lspClientObj[2] && g_pfnHitWallmark)
	{
		// The slot is filled only when a mark function is set, so without one the shadow can still
		// be placed by a later render.
		_pObj->m_lspClientObj[2] = new CReferenceCount;
		CMat4Dfp32 Mat = _pObj->m_Pos;
		Mat.SetRow(2, CVec3Dfp32(0.0f, 0.0f, 1.0f));
		// Row 2 is now straight up. A row 0 that is nearly vertical as well would leave no usable
		// second axis, so world x replaces it from 0.99 on.
		Mat.SetRow(0, (std::fabs(Mat.GetRow(0).k[2]) < 0.99f) ? Mat.GetRow(0) : CVec3Dfp32(1.0f, 0.0f, 0.0f));
		Mat.RecreateMatrix(2, 0);
		g_pfnHitWallmark(_pWClient, Mat, 200.0f, 200.0f, "S_DROPSHADOW");
	}
	// The flash fades with the fourth power of the time left. Past the end of its
	// duration (a copy may be drawn a frame late) it stays dark rather than growing
	// again, and a copy without a duration has none.
	const int Duration = int(_pObj->m_iAnim2);
	if (_pEngine && Duration > 0)
	{
		// At tick 5 of 10 with no frame fraction, half the time is left, so f is 0.0625 and the
		// light's range 12.5.
		const fp32 Left = 1.0f - (_pObj->GetAnimTick(_pWClient) + GetFrameFraction(_pWClient)) / fp32(Duration);
		if (Left > 0.0f)
		{
			const fp32 f = Left * Left * Left * Left;
			_pEngine->Render_AddLight(_pObj->m_Pos.GetRow(3), CVec3Dfp32(f, f, 0.7f * f), 200.0f * f, 0, 0, 0);
		}
	}
	CWObject_Explosion::OnClientRender(_pObj, _pWClient, _pEngine);
}
