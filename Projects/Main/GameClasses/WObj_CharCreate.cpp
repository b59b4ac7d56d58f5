// The character from creation to spawn: the include and precache handlers that pull
// its resources into a map, the creation defaults, the entity keys, the finishing
// step, the instance parameters, the world-spawn step and the teams.
#include "WObj_Char.h"

#include "Misc/MConsole_Write.h"
#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "Server/WServer.h"
#include "WDamageMsg.h"
#include "WMapData.h"
#include "WObj_AI/AICore.h"
#include "WObj_CharClientData.h"
#include "XREngine.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"
#include "Raster/MTextureContext.h"

#include <cmath>

namespace
{
// The state flag names of "FLAGS" (bit = position); "$$$" holds the places no name
// sets.
const char* g_lpCharStateFlagNames[] = {"mountable", "waitspawn", "spawndead", "keepbody", "$$$", "nonpushable",
	"nocrouch", "noblink", "alwaysvisible", "$$$", "$$$", "$$$", "$$$", "nohud", nullptr};

// The hit materials of "HIT_MATERIAL" (value = position).
const char* g_lpCharHitMaterialNames[] = {"DEFAULT", "FLESH", "SOFTFLESH", "CLOTH", "LEATHER", "CHAIN", "PLATE",
	"WOODSHIELD", "METALSHIELD", "BLOCKING", "DIVINE", "DIVINEAURA", nullptr};

// The classes every character may spawn.
const char* g_lpCharIncludeClasses[] = {"Divine_Beam", "Divine_LevelPulse_Full", "Divine_LevelPulse_Small",
	"DivinePower_Healing1_BuildUp", "DivinePower_Healing1_Launch", "DivinePower_Healing2_Launch",
	"DivinePower_Healing3_Launch", "DivinePower_Aura1_BuildUp", "DivinePower_Aura1_Launch", "DivinePower_Aura2_Launch",
	"DivinePower_Aura3_Launch", "DivinePower_Shockwave1_BuildUp", "DivinePower_Shockwave1_Launch",
	"DivinePower_Shockwave2_Launch", "DivinePower_Shockwave3_Launch", "DivinePower_Bolts1_BuildUp",
	"DivinePower_Bolts1_Launch", "DivinePower_Bolts2_Launch", "DivinePower_Bolts3_Launch", "GibBlood", "Gib", "number",
	"item", "pickup", "pickup_large", "pickup_projectile", "BloodEffect", nullptr};

// The null at the end stops the precache loop, which has no other length; new names go in before
// it.
const char* g_lpCharPrecacheSurfaces[] = {"S_DROPSHADOW", "BLOODSPLASH", "TARGET_RING", nullptr};

const char* g_lpCharPrecacheTextures[] = {"GUI_BAR_MP_PLAYER1_BKG", "GUI_BAR_MP_PLAYER1", "GUI_BAR_MP_PLAYER2_BKG",
	"GUI_BAR_MP_PLAYER2", "GUI_BAR_TARGET_BKG", "GUI_BAR_TARGET", "GUI_BAR_PLAYER_BKG", "GUI_BAR_PLAYER",
	"GUI_DIVINE_HUD", "GUI_DIVINE_HUD_BUTTONS", "GUI_DIVINE1_1", "GUI_DIVINE1_2", "GUI_DIVINE1_3", "GUI_DIVINE2_1",
	"GUI_DIVINE2_2", "GUI_DIVINE2_3", "GUI_DIVINE3_1", "GUI_DIVINE3_2", "GUI_DIVINE3_3", "GUI_DIVINE4_1",
	"GUI_DIVINE4_2", "GUI_DIVINE4_3", "GUI_SPECIAL_HUD", "GUI_SPECIAL_HUD_BUTTONS", "GUI_BOW_HUD_ARROWS",
	"GUI_WEAPON_HUD", "GUI_WEAPON_HUD_AXE", "GUI_WEAPON_HUD_SWORD", "GUI_WEAPON_HUD_MACE", "GUI_WEAPON_HUD_BOW",
	"GUI_ExaminePopup_0", "GUI_ExaminePopup_1", "GUI_ExaminePopup_2", "GUI_Menu_Frame", "GUI_Menu_Marker",
	"GUI_Button1_32", "GUI_Button2_32", "GUI_Button3_32", "GUI_Button4_32", "GUI_Menu_GameStatus", nullptr};

// This string and the next are passed to GetResourceIndex_Model as if they were model names, so
// the whole text, settings included, is the name the map stores.
const char* const g_pCharParticles0 =
	"Particles:MP=300,SU=dp1a,CO=0x40D0E0F0,TS=6,DU=2,DUN=2,FI=0.1,VE=12,VEN=4,LO=0 0 -7,AX=0 0 -3,OF=10,OFN=2,"
	"SZ0=2,SZ1=5,SZ2=2,SZ3=4,RT0=-2,RT1=2,RT2=-2,RT3=2,SPB=0.05,OFB=0.15,PP=4,ES=0.5,LS=99,FL=nh+asq";
const char* const g_pCharParticles1 =
	"Particles:MP=300,SU=dp1a,CO=0x40D0E0F0,TS=6,TO=-0.15,DU=2,DUN=2,FI=0.1,VE=10,VEN=4,LO=0 0 -11,AX=0 0 -2,"
	"OF=15,OFN=10,SZ0=2,SZ1=5,SZ2=2,SZ3=4,RT0=-2,RT1=2,RT2=-2,RT3=2,SPB=0.1,OFB=0.22,PP=4,ES=0.5,LS=99,FL=nh+asq";

// A number of a key as a byte, an int16 and an int32: truncated toward zero and held
// to the field's range, so that no text can wrap a field.
uint8 KeyByte(fp64 _v)
{
	// The range check works on the truncated int, before the narrowing cast: 12.9 gives 12, 300
	// gives 255 and -4 gives 0. Casting first would turn 300 into 44.
	const int32 i = WObj_TruncToInt(_v);
	return uint8(i < 0 ? 0 : (i > 255 ? 255 : i));
}
int16 KeyInt16(fp64 _v)
{
	// The same order as in KeyByte: 40000 is held at 32767, where a bare cast would give a
	// negative number.
	const int32 i = WObj_TruncToInt(_v);
	return int16(i < -32768 ? -32768 : (i > 32767 ? 32767 : i));
}
// Seconds to ticks (x 20, truncated).
int32 KeyTicks(fp64 _Seconds) { return WObj_TruncToInt(_Seconds * 20.0); }
// A float of a key, not-a-number read as 0.
fp32 KeyFloat(fp64 _v)
{
	// Not-a-number is the one value that is unequal to itself. It has to be caught here because
	// both range tests below are false for it.
	if (!(_v == _v))
		return 0.0f;
	// The limit lies just under the largest finite fp32. Converting a larger fp64 is undefined in
	// C++, so big values and infinities are held here before the cast.
	if (_v > 3.4e38)
		return 3.4e38f;
	if (_v < -3.4e38)
		return -3.4e38f;
	return fp32(_v);
}

// The entries of a ", "-separated class list, trimmed and cut to 255 characters.
TList_Vector<CStr> ClassList(CStr _Text)
{
	// SplitFirst takes one entry off the front of _Text per turn, and the loop ends when the text
	// is used up. The parameter is a copy, so the caller's string stays whole. Order and
	// duplicates are kept.
	TList_Vector<CStr> lNames;
	while (_Text.Len())
	{
		CStr Name = _Text.SplitFirst(", ");
		// Trimming comes before both length tests, so blanks don't count towards the 255
		// characters and an entry made of blanks is dropped instead of becoming an empty class
		// name.
		Name.Trim();
		if (Name.Len() > 255)
			Name = Name.Left(255);
		if (Name.Len())
			lNames.Add(Name);
	}
	return lNames;
}

// Sets the RPG layer's item-icon switch (the server's forced-include flag) for a
// scope and puts the previous state back on every way out.
class CIconSwitchScope
{
	// Null when the server is null or is no template cache, as dynamic_cast then yields null. The
	// scope does nothing in that case.
	CRPG_TemplateCache* m_pCache;
	// Must stay declared after m_pCache: members are initialised in declaration order, and the
	// initialiser of m_bOld reads m_pCache.
	bool m_bOld;

public:
	CIconSwitchScope(CWorld_Server* _pWServer, bool _bOn)
		: m_pCache(dynamic_cast<CRPG_TemplateCache*>(_pWServer)), m_bOld(m_pCache ? m_pCache->m_bRPGForcedInclude : false)
	{
		if (m_pCache)
			m_pCache->m_bRPGForcedInclude = _bOn;
	}
	~CIconSwitchScope()
	{
		if (m_pCache)
			m_pCache->m_bRPGForcedInclude = m_bOld;
	}
	// A copy would write the old state back a second time, at the end of its own life, and could
	// undo a switch made in between.
	CIconSwitchScope(const CIconSwitchScope&) = delete;
	CIconSwitchScope& operator=(const CIconSwitchScope&) = delete;
};
} // namespace

// ---------------------------------------------------------------------------------
// Include and precache handlers
// ---------------------------------------------------------------------------------
void CWObject_Character::OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer)
{
	// Registers the resources that don't depend on a template. Without map data there is nowhere
	// to register them, so the handler leaves at once.
	if (!_pMapData)
		return;
	for (const char* pModel : {"SkelPart", "Disc", "Sprite", "Disc2", g_pCharParticles0, g_pCharParticles1})
		_pMapData->GetResourceIndex_Model(pModel);
	for (int i = 0; g_lpCharIncludeClasses[i]; i++)
		_pMapData->GetResourceIndex_Class(g_lpCharIncludeClasses[i]);
	_pMapData->GetResourceIndex_XFC("BOOK");
	CRPG_Object::IncludeRPGTemplate("use_generic", _pMapData, _pWServer, true);
}

// Registers what one template's keys name, so that the resources are part of the map before a
// character reads the same keys. The base class runs first and gets its turn even when the
// registry or the map data is null.
void CWObject_Character::OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_RPG::OnIncludeTemplate(_pReg, _pMapData, _pWServer);
	if (!_pReg || !_pMapData)
		return;
	if (const CRegistry* pKey = _pReg->FindChild("ANIMGRAPH"))
		_pMapData->GetResourceIndex_AnimGraph(pKey->GetThisValue().Str());
	if (const CRegistry* pKey = _pReg->FindChild("ANIMLIST"))
		_pMapData->GetResourceIndex_AnimList(pKey->GetThisValue().Str());
	_pMapData->GetResourceIndex_AnimList("AnimLists\\ALGui");
	_pMapData->GetResourceIndex_AnimGraph("AnimGraphs\\AGGui");
	for (const char* pSound : {"Gui_select", "Gui_ok", "Gui_cancel"})
		_pMapData->GetResourceIndex_Sound(pSound);
	IncludeModelFromKey("FPMODEL", _pReg, _pMapData);
	IncludeModelFromKey("HEADCAPMODEL", _pReg, _pMapData);
	IncludeClassFromKey("DEATH_EFFECT", _pReg, _pMapData);
	IncludeClassFromKey("DAMAGE_EFFECT", _pReg, _pMapData);
	// Covers the numbered slots 0 to 5 that EvalSpawnKey stores in m_lDamageEffects; the plain
	// DAMAGE_EFFECT key above fills slot 0 too. A change in the number of slots has to be made in
	// both places.
	for (int i = 0; i <= 5; i++)
		IncludeClassFromKey(CStr("DAMAGE_EFFECT%i", i).Str(), _pReg, _pMapData);
	IncludeSoundFromKey("SPAWN_SOUND", _pReg, _pMapData);
	for (const char* pList : {"SPAWN_EFFECT_Center", "SPAWN_EFFECT_GROUND"})
	{
		// A template without the key yields an empty text, for which ClassList returns an empty
		// list, so the inner loop doesn't run.
		const TList_Vector<CStr> lNames = ClassList(_pReg->GetValue(pList, CStr()));
		for (int i = 0; i < lNames.Len(); i++)
			_pMapData->GetResourceIndex_Class(lNames[i].Str());
	}
	IncludeSoundFromKey("TAUNT_SOUND", _pReg, _pMapData);
	CRPG_Object::IncludeRPGTemplateFromKey("DROPITEM", _pReg, _pMapData, _pWServer, true);
	CRPG_Object::IncludeRPGTemplateFromKey("WEAPON_DEFAULT", _pReg, _pMapData, _pWServer, true);
}

void CWObject_Character::OnClientPrecacheClass(CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	(void)_pWClient;
	TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
	// The two halves are independent: with no surface context or engine the surfaces are skipped,
	// but the textures below are still marked.
	if (spSC && _pEngine)
		for (int i = 0; g_lpCharPrecacheSurfaces[i]; i++)
		{
			const int iSurf = spSC->GetSurfaceID(g_lpCharPrecacheSurfaces[i]);
			// An ID of 0 or less counts as not found. The precache flag goes on the surface
			// version picked for this engine, and a surface with no such version is passed over.
			CXW_Surface* pSurf = iSurf > 0 ? spSC->GetSurfaceVersionForEngine(iSurf, _pEngine) : nullptr;
			if (pSurf)
				pSurf->SetTextureFlags(CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_PRECACHE);
		}
	TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
	if (!spTC)
		return;
	for (int i = 0; g_lpCharPrecacheTextures[i]; i++)
	{
		const int iTex = spTC->GetTextureID(g_lpCharPrecacheTextures[i]);
		if (iTex > 0)
			spTC->SetTextureParam(iTex, CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_PRECACHE);
	}
}

// ---------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------
void CWObject_Character::OnCreate()
{
	// The base class comes first, then the client objects. Everything below uses pCD without a
	// test, so a failed InitClientObjects has to throw here.
	CWObject_Player::OnCreate();
	if (!InitClientObjects(this, m_pWServer))
		ThrowError("OnCreate", "InitClientObjects failed.");
	CWO_Character_ClientData* pCD = GetClientData(this);
	pCD->AG_Setup(m_pWServer);
	const bool bBot = IsBot();
	// A character a client steers gets its camera now, at its current scaled time.
	if (!bBot)
		pCD->m_Camera.Init(CQuorvel_CameraContext(this, m_pWServer, pCD->GetScaledTime(pCD->m_GameTime).GetTime()));

	// Physical properties and the client data's creation values.
	m_PhysMediumResistance = 1.0f;
	// From here on these are defaults. The keys are evaluated later and may replace them, for
	// example PHYS_FRICTION for m_MoveParam[0] and PHYS_STEPSIZE for m_MoveParam[2].
	m_PhysDensity = 1.05f;
	m_PhysMass = 75.0f;
	m_MoveParam[0] = 0.0f;  // friction
	m_MoveParam[2] = 12.5f; // step height
	// -1 means no player. OnFinishEvalKeys tests for it when it decides about the item icons.
	pCD->m_iPlayer = int16(-1);
	pCD->m_PhysWidth = uint8(12);
	pCD->m_PhysHeight = uint8(28);
	// Zero marks a width as not set yet. PHYS_WIDTH fills the fight and explore widths while they
	// are zero, and OnFinishEvalKeys gives them 12 if they still are; the knocked width has no
	// such fallback.
	pCD->m_FightWidth = pCD->m_KnockedWidth = pCD->m_ExploreWidth = 0;
	pCD->m_BackPlane = 5000.0f;
	pCD->m_CameraFOV = 90.0f;
	SetControlMode(CONTROLMODE_ANIMATION);
	// The character has no physics until OnFinishEvalKeys spawns it with CHAR_PHYS_NORMAL, because
	// its size and flags are still to come from the keys.
	SetPhysType(CHAR_PHYS_NONE);

	// A fresh plain AI, bound to the character.
	m_spAI = new CAI_Core(nullptr);
	// This binding is provisional: the AI_TYPE key may put another AI in place, so
	// OnFinishEvalKeys calls Init again.
	m_spAI->Init(this, m_pWServer);
	if (!bBot)
		m_spAI->m_iRank = 255;

	const int Tick = m_pWServer ? m_pWServer->GetGameTick() : 0;
	pCD->m_CreationTick = Tick;
	// A tick is 0.05 seconds, the counterpart of the factor 20 in KeyTicks: tick 200 gives a base
	// time of 10 seconds. Scaled and unscaled time start from the same value, so the character
	// begins with no offset between them.
	pCD->m_TimeScale.m_BaseTime = CFixedTime(fp32(Tick) * 0.05f);
	pCD->m_TimeScale.m_BaseScaledTime = pCD->m_TimeScale.m_BaseTime;
}

// Offers a key to the body, spawn and behaviour tables, then to the AI, then to the base class.
// The first taker ends the search, so a name used in an earlier table hides the same name further
// on.
void CWObject_Character::OnEvalKey(const CRegistry* _pKey)
{
	// The three tables use the client data without a null test, so it has to exist before any key
	// is read.
	if (!InitClientObjects(this, m_pWServer))
		ThrowError("OnCreate", "InitClientObjects failed.");
	if (!_pKey)
		return;
	// Keys may come as 16-bit text; every table below reads 8-bit text.
	const CStr Name = _pKey->GetThisName().Ansi();
	const CStr Value = _pKey->GetThisValue().Ansi();
	if (EvalBodyKey(Name, Value, _pKey) || EvalSpawnKey(Name, Value, _pKey) || EvalBehaviourKey(Name, Value, _pKey))
		return;
	// The AI gets the key as it came, not the 8-bit copies. It is the AI set at this moment, so
	// keys after a successful AI_TYPE reach the new one.
	if (m_spAI && m_spAI->OnEvalKey(_pKey))
		return;
	CWObject_RPG::OnEvalKey(_pKey);
}

// Returns true as soon as the name is known, even when the value changes nothing, such as
// PHYS_GHOST with 0. False passes the key on to the next table.
bool CWObject_Character::EvalBodyKey(const CStr& _Name, const CStr& _Value, const CRegistry* _pKey)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	// Both readings are made for every key, text keys included; the branches pick the one they
	// need.
	const fp64 Num = _Value.Val_fp8();
	const int32 Int = WObj_TruncToInt(Num);
	if (_Name == "PLAYERNR")
		pCD->m_iPlayer = KeyInt16(Num);
	else if (_Name == "PHYS_WIDTH")
	{
		// With PHYS_WIDTH 16 and no other width key, the fight and explore widths become 16 as
		// well. A nonzero PHYS_WIDTH_FIGHT or PHYS_WIDTH_EXPLORE wins whether it comes before or
		// after, since the copy is made only over zero.
		pCD->m_PhysWidth = KeyByte(Num);
		if (pCD->m_FightWidth == 0)
			pCD->m_FightWidth = pCD->m_PhysWidth;
		if (pCD->m_ExploreWidth == 0)
			pCD->m_ExploreWidth = pCD->m_PhysWidth;
	}
	else if (_Name == "PHYS_WIDTH_FIGHT")
		pCD->m_FightWidth = KeyByte(Num);
	else if (_Name == "PHYS_WIDTH_KNOCKED")
		pCD->m_KnockedWidth = KeyByte(Num);
	else if (_Name == "PHYS_WIDTH_BOW")
		pCD->m_BowWidth = KeyByte(Num);
	else if (_Name == "PHYS_WIDTH_EXPLORE")
		pCD->m_ExploreWidth = KeyByte(Num);
	else if (_Name == "PHYS_HEIGHT")
		pCD->m_PhysHeight = KeyByte(Num);
	else if (_Name == "PHYS_FRICTION")
		m_MoveParam[0] = KeyFloat(Num);
	else if (_Name == "PHYS_STEPSIZE")
		m_MoveParam[2] = KeyFloat(Num);
	else if (_Name == "PHYS_GHOST")
	{
		// This key can set the flag but not clear it: a value other than 1 leaves it as it was.
		// NO_SHADOW and NO_POI differ, as they clear their flag for such values.
		if (Int == 1)
			m_ClientFlags |= CLIENTFLAGS_GHOST;
	}
	else if (_Name == "PHYS_FLYER")
	{
		if (Int == 1)
		{
			// A flyer gets the same two gravity settings as PHYS_NOGRAVITY, plus its own flag. The
			// client flag and m_bNoGravity are set together and should stay in step.
			pCD->m_CharFlags = pCD->m_CharFlags | CHARFLAGS_FLYER;
			m_ClientFlags |= CLIENTFLAGS_NOGRAVITY;
			m_bNoGravity = 1;
		}
	}
	else if (_Name == "PHYS_IMMUNE")
	{
		if (Int == 1)
			m_bImmune = 1;
	}
	else if (_Name == "PHYS_NOGRAVITY")
	{
		if (Int == 1)
		{
			m_ClientFlags |= CLIENTFLAGS_NOGRAVITY;
			m_bNoGravity = 1;
		}
	}
	else if (_Name == "SPEED_FORWARD")
	{
		// Sideways speed follows forward speed at seven eighths: a value of 8 gives 8 forward and
		// 7 sideways.
		pCD->m_SpeedForward = KeyFloat(Num);
		pCD->m_SpeedSideways = KeyFloat(Num) * 0.875f;
	}
	else if (_Name == "SPEED_UP")
		pCD->m_SpeedUp = KeyFloat(Num);
	else if (_Name == "SPEED_JUMP")
		pCD->m_SpeedJump = KeyFloat(Num);
	else if (_Name == "AMBIDEXTROUS")
		pCD->m_CharFlags = pCD->m_CharFlags | CHARFLAGS_AMBIDEXTROUS;
	else if (_Name == "NO_SHADOW")
		pCD->m_CharFlags = (Int == 1) ? (pCD->m_CharFlags | CHARFLAGS_NOSHADOW) : (pCD->m_CharFlags & ~uint32(CHARFLAGS_NOSHADOW));
	else if (_Name == "NO_POI")
		pCD->m_CharFlags = (Int == 1) ? (pCD->m_CharFlags | CHARFLAGS_NOPOI) : (pCD->m_CharFlags & ~uint32(CHARFLAGS_NOPOI));
	else if (_Name == "MELEEBB_WIDTH")
		pCD->m_MeleeBBWidth = KeyByte(Num);
	else if (_Name == "USE_MELEEBB")
		pCD->m_bUseMeleeBB = (Int >= 1) ? 1 : 0;
	else if (_Name == "MELEEBB_TOPJOINT")
		pCD->m_MeleeBBTopJoint = KeyByte(Num);
	else if (_Name == "MELEEBB_EXTRAHEIGHT")
		pCD->m_MeleeBBExtraHeight = KeyByte(Num);
	else if (_Name == "HIT_MATERIAL")
	{
		// The reset makes an unknown name end up as 0, DEFAULT. A known one gives its position in
		// the table, so CLOTH is 3; reordering the table would change the stored values.
		m_HitMaterial = 0;
		for (int i = 0; g_lpCharHitMaterialNames[i]; i++)
			if (_Value == g_lpCharHitMaterialNames[i])
				m_HitMaterial = i;
	}
	else if (_Name == "DAMAGETOLERANCE")
	{
		CStr Rest = _Value;
		// The colon has to be looked for before SplitFirst, which cuts the factor off Rest. With
		// "0.5:" and damage type names after it, the factor is 0.5 and the names make the mask;
		// "0.5" alone leaves the mask at 0.
		const bool bMask = Rest.Find(":") >= 0;
		const CStr Amount = Rest.SplitFirst(":");
		m_DamageToleranceFactor = KeyFloat(Amount.Val_fp8());
		m_DamageToleranceMask = bMask ? uint32(Rest.TranslateFlags(g_lpDamageTypeNames)) : 0;
	}
	else
		return false;
	(void)_pKey;
	return true;
}

// Handles the keys for spawning, effects and death. Resource names are turned into indices through
// the map data; with no map data, the sound and model fields get 0.
bool CWObject_Character::EvalSpawnKey(const CStr& _Name, const CStr& _Value, const CRegistry* _pKey)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	CMapData* pMapData = GetMapData();
	const fp64 Num = _Value.Val_fp8();
	const int32 Int = WObj_TruncToInt(Num);
	if (_Name == "SPAWN_DURATION")
		m_SpawnDuration = KeyTicks(Num);
	else if (_Name == "FADEIN_TIME")
		m_FadeInDuration = KeyTicks(Num);
	else if (_Name == "PICKUP_ANIM")
		m_bPickupAnim = (Int >= 1) ? 1 : 0;
	else if (_Name == "SPAWN_ANIM")
	{
		const int iGame = m_pWServer ? m_pWServer->Object_FindGameControl() : -1;
		// -1 stands until the game object answers, so a missing server or game object leaves the
		// character without a spawn animation.
		m_SpawnAnim = -1;
		if (iGame > 0)
		{
			// The game object turns the animation's name into a handle and returns it as the
			// message's result. The message carries a bare pointer into _Value, and the size
			// counts the closing zero byte.
			CWObject_Message Msg(OBJMSG_GAME_GETANIMHANDLE, 0, 0, -1);
			Msg.m_pData = const_cast<char*>(_Value.Str());
			Msg.m_DataSize = _Value.Len() + 1;
			m_SpawnAnim = int32(m_pWServer->Message_SendToObject(Msg, iGame));
		}
	}
	else if (_Name == "SPAWN_SOUND")
		m_SpawnSound = pMapData ? pMapData->GetResourceIndex_Sound(_Value.Str()) : 0;
	else if (_Name == "TAUNT_SOUND")
		m_TauntSound = pMapData ? pMapData->GetResourceIndex_Sound(_Value.Str()) : 0;
	else if (_Name == "TAUNT_DELAY_MIN")
		m_TauntDelayMin = KeyFloat(Num);
	else if (_Name == "TAUNT_DELAY_MAX")
		m_TauntDelayMax = KeyFloat(Num);
	else if (_Name == "SPAWN_EFFECT_CENTER" || _Name == "SPAWN_EFFECT_GROUND")
	{
		// Names are added to the list, not put in place of it, so a repeated key extends the
		// effects already there.
		TList_Vector<CStr>& lList = (_Name == "SPAWN_EFFECT_CENTER") ? m_lSpawnEffectsCenter : m_lSpawnEffectsGround;
		const TList_Vector<CStr> lNames = ClassList(_Value);
		for (int i = 0; i < lNames.Len(); i++)
		{
			lList.Add(lNames[i]);
			if (pMapData)
				pMapData->GetResourceIndex_Class(lNames[i].Str());
		}
	}
	else if (_Name.Find("DAMAGE_EFFECT") == 0)
	{
		// The last character picks the slot: DAMAGE_EFFECT3 goes to slot 3, and a name without a
		// final digit to slot 0. The test against 5 keeps digits 6 to 9 from writing past the
		// slots.
		const char Last = _Name.Len() ? _Name.Str()[_Name.Len() - 1] : 0;
		int iSlot = 0;
		if (Last >= '0' && Last <= '9')
			iSlot = Last - '0';
		if (iSlot <= 5)
			m_lDamageEffects[iSlot] = _Value;
		if (pMapData && _Value.Len())
			pMapData->GetResourceIndex_Class(_Value.Str());
		// Refreshed after every such key, so the current effect matches slot 0 whatever order the
		// keys come in.
		m_CurDamageEffect = m_lDamageEffects[0];
	}
	else if (_Name == "DEATH_EFFECT")
	{
		m_DeathEffect = _Value;
		if (pMapData && _Value.Len())
			pMapData->GetResourceIndex_Class(_Value.Str());
	}
	else if (_Name == "HIDEWHENDEAD")
		m_bHideWhenDead = (Int != 0) ? 1 : 0;
	else if (_Name == "DIVINEBOLTTARGET")
		m_bDivineBoltTarget = (Int != 0) ? 1 : 0;
	else if (_Name == "RENDER_FIRST_ONLY")
		pCD->m_RenderFirstOnly = KeyByte(Num);
	else if (_Name == "FPMODEL")
		pCD->m_FPModel = int16(pMapData ? pMapData->GetResourceIndex_Model(_Value.Str()) : 0);
	else if (_Name == "TARGET_INDICATOR_OFFSET")
	{
		// SplitFirst shortens Rest by one number per turn, giving x, y and z. Fractions are
		// dropped: "4,-2,12.7" becomes 4, -2, 12.
		CStr Rest = _Value;
		CVec3Dfp32 Offset(0.0f, 0.0f, 0.0f);
		for (int i = 0; i < 3; i++)
			Offset.k[i] = fp32(WObj_TruncToInt(Rest.SplitFirst(",").Val_fp8()));
		pCD->m_TargetIndicatorOffset = Offset;
	}
	else if (_Name == "FLAGS")
		m_StateFlags = uint32(_Value.TranslateFlags(g_lpCharStateFlagNames));
	else if (_Name == "CORPSE_DURATION")
		pCD->m_CountdownDuration = KeyFloat(Num);
	else
		return false;
	(void)_pKey;
	return true;
}

// Handles the keys for items, animation, teams, the AI and reactions to damage. Some of them just
// store a value here: team names wait for Char_ResolveTeams, and the RPGOBJECT copy waits for
// OnFinishEvalKeys.
bool CWObject_Character::EvalBehaviourKey(const CStr& _Name, const CStr& _Value, const CRegistry* _pKey)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	CMapData* pMapData = GetMapData();
	const fp64 Num = _Value.Val_fp8();
	const int32 Int = WObj_TruncToInt(Num);
	if (_Name == "DROPITEM")
	{
		// The item is created with the icon switch on; the scope object restores the former state
		// when this branch ends, also if the creation throws.
		CIconSwitchScope Icons(m_pWServer, true);
		m_spDropItem = CRPG_Object::CreateObject(_Value.Str(), m_pWServer);
	}
	else if (_Name.Find("ONPICKUP") == 0)
	{
		// The name is matched by its beginning, so keys with different endings add one message
		// each. OnSpawnWorld later has them precache what they need.
		CWO_SimpleMessage Msg;
		Msg.Parse(_Value, m_pWServer);
		m_lPickupMessages.Add(Msg);
	}
	else if (_Name == "ANIMLIST")
	{
		if (_Value.Len() && pMapData)
			pCD->m_AnimGraph.SetResourceIndex_AnimList(pMapData->GetResourceIndex_AnimList(_Value.Str()));
	}
	else if (_Name == "ANIMGRAPH")
	{
		if (_Value.Len() && pMapData)
			pCD->m_AnimGraph.SetResourceIndex_AnimGraph(pMapData->GetResourceIndex_AnimGraph(_Value.Str()));
	}
	else if (_Name.Find("TEAM") == 0)
		m_lTeamNames.Add(m_pWServer ? m_pWServer->TranslateTargetName(_Value) : _Value);
	else if (_Name == "AI_TYPE")
	{
		// The present AI is handed in along with the type name. If no AI comes back, the present
		// one stays, so the character isn't left without one.
		spCAI_Core spAI = CAI_Core::GetAIFromString(_Value, m_spAI, m_pWServer, this);
		if (spAI)
			m_spAI = spAI;
	}
	else if (_Name == "RPGOBJECT")
		m_spRPGTemplate = _pKey->Duplicate();
	else if (_Name == "INPUT_TIMEOUT")
		pCD->m_InputTimeout = KeyFloat(Num);
	else if (_Name == "ONDEATH_MANAGIFT")
		m_ManaGift = Int;
	else if (_Name == "DEATH_DIALOGUE")
		m_DeathDialogue = Int;
	else if (_Name == "HURT_DIALOGUE")
		m_HurtDialogue = Int;
	else if (_Name == "RUMBLEENVELOPE_NORMALBLOCK")
		m_lRumbleEnvelopes[0] = _Value;
	else if (_Name == "RUMBLEENVELOPE_HEAVYBLOCK")
		m_lRumbleEnvelopes[1] = _Value;
	else if (_Name == "RUMBLEENVELOPE_NORMALDAMAGE")
		m_lRumbleEnvelopes[2] = _Value;
	else if (_Name == "RUMBLEENVELOPE_HEAVYDAMAGE")
		m_lRumbleEnvelopes[3] = _Value;
	else if (_Name == "KNOCKEDONGROUND_PERCENT")
		m_KnockedOnGroundPercent = KeyFloat(Num);
	else if (_Name == "KNOCKEDONKNEE_PERCENT")
		m_KnockedOnKneePercent = KeyFloat(Num);
	else if (_Name == "KNOCKEDONKNEE_RECOVER_PERCENT")
		m_KneeRecoverPercent = KeyFloat(Num);
	else
		return false;
	return true;
}

// Turns the collected keys into a working character. The order matters: the RPG object and the
// widths have to be ready before Char_Spawn, and the AI is bound last.
void CWObject_Character::OnFinishEvalKeys()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
		return;

	// 1. Short corpse countdowns when the game mode asks for them.
	if (m_pWServer)
	{
		const int iGame = m_pWServer->Game_GetObjectIndex();
		// A nonzero answer from the game object overrides CORPSE_DURATION, which wrote the same
		// field earlier.
		if (iGame > 0 && m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_GAME_SHORTCORPSES, 0, 0, int16(m_iObject)), iGame))
			pCD->m_CountdownDuration = 3.0f;
	}

	// 2. The model the clients show.
	pCD->m_Model = m_iModel[0];

	{
		// 3-7. Items created for a player resolve their icons.
		const bool bPlayer = pCD->m_iPlayer != -1;
		// For a character without a player the switch is set to the value it already has, so the
		// scope then changes nothing. The one declaration serves both cases and covers all object
		// creation in this block.
		CIconSwitchScope Icons(m_pWServer, bPlayer ? true : (dynamic_cast<CRPG_TemplateCache*>(m_pWServer)
			? dynamic_cast<CRPG_TemplateCache*>(m_pWServer)->m_bRPGForcedInclude : false));

		if (m_spRPGTemplate)
		{
			m_spRPGObject = CRPG_Object::CreateObject_2(m_spRPGTemplate, m_pWServer);
			// The template copy is needed once; dropping it here frees it and keeps a second pass
			// from building the object again.
			m_spRPGTemplate = nullptr;
		}

		// Row 0 of the position matrix is the facing direction, so the character starts out
		// looking and steering the way it was placed.
		const CVec3Dfp32 Forward = m_Pos.GetRow(0);
		pCD->m_ControlMove = Forward;
		pCD->m_ControlVec = Forward;
		pCD->m_POIBlend = 0.4f;

		// Reached without an RPGOBJECT key or when its object could not be made. The character
		// can't go on without an RPG object, so failing here as well is an error.
		if (!m_spRPGObject)
		{
			m_spRPGObject = CRPG_Object::CreateObject("Char", m_pWServer);
			if (!m_spRPGObject)
				ThrowError("OnFinishEvalKeys", "Could not create default RPG object");
		}

		if (pCD->m_FightWidth == 0)
			pCD->m_FightWidth = 12;
		if (pCD->m_ExploreWidth == 0)
			pCD->m_ExploreWidth = 12;
		// Set after the fallback above, so that the reference in the client data points to the
		// final object.
		pCD->m_pRPGObjectRef = CAutoVar_LocalRef(m_spRPGObject.Get());
	}

	// 8. A character without a model still shows where it stands.
	if (m_iModel[0] == 0)
	{
		ConsoleWrite(CStr("No model was set for character (%s, %s, %s)", m_Name, m_TemplateName.Str(), pCD->m_Name.Get().Str()));
		if (CMapData* pMapData = GetMapData())
		{
			SetModel(0, pMapData->GetResourceIndex_Model("CoordSys"));
			// The client data took its copy of the model index further up, so it has to be taken
			// again after the replacement.
			pCD->m_Model = m_iModel[0];
		}
	}

	// 9.
	pCD->m_CharFlags = pCD->m_CharFlags | CHARFLAGS_NOTPUSHABLE;
	if (m_StateFlags & STATEFLAGS_0800)
		pCD->m_CharFlags = pCD->m_CharFlags | CHARFLAGS_0800STATE;

	// 10-11. Spawn now, or wait hidden for the spawn message.
	if (!(m_StateFlags & STATEFLAGS_WAITSPAWN))
	{
		// The AI may have been replaced by a key since OnCreate, so it is bound before Char_Spawn
		// can make use of it.
		if (m_spAI)
			m_spAI->Init(this, m_pWServer);
		Char_Spawn(CHAR_PHYS_NORMAL);
		// The spawn may have removed the character; then nothing else is done to it.
		if (m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED)
			return;
	}
	else
	{
		// While waiting, the character is hidden, counts as dead and doesn't collide. The dirty
		// bit below marks the client flags as changed.
		m_ClientFlags |= uint32(CWO_CLIENTFLAGS_INVISIBLE) | uint32(CLIENTFLAGS_DEAD) | uint32(CLIENTFLAGS_NOCLIP);
		m_DirtyMask |= DIRTY_CLIENTFLAGS;
	}
	// Both paths arrive here. For a character that has just spawned this is a second Init, after
	// the spawn has changed its state.
	if (m_spAI)
		m_spAI->Init(this, m_pWServer);

	// 12.
	if (Char_GetEnvValue("GAME_DAMAGEINDICATION", 1) != 0)
		m_StateFlags |= STATEFLAGS_DAMAGEINDICATION;
}

void CWObject_Character::OnInitInstance(int _Param0, int _Param1)
{
	CWObject_Player::OnInitInstance(_Param0, _Param1);
	CWO_Character_ClientData* pCD = GetClientData(this);
	// The first parameter is taken as the player number only when the second is positive;
	// otherwise the number from PLAYERNR or the creation default stands.
	if (pCD && _Param1 > 0 && _Param0 != pCD->m_iPlayer)
		pCD->m_iPlayer = int16(_Param0);
}

void CWObject_Character::OnSpawnWorld()
{
	for (int i = 0; i < m_lPickupMessages.Len(); i++)
		m_lPickupMessages[i].SendPrecache(m_iObject, m_pWServer);
	CWObject_Player::OnSpawnWorld();
	CWO_Character_ClientData* pCD = GetClientData(this);
	// A character whose number matches no player skips this block, so bots don't touch a client's
	// registry. For a player, the spawn count starts again from 0.
	if (pCD && m_pWServer && m_pWServer->Player_Get(pCD->m_iPlayer))
	{
		const int iClient = m_pWServer->Player_GetClient(pCD->m_iPlayer);
		if (CRegistry* pVars = (iClient >= 0) ? m_pWServer->Registry_GetClientVar(iClient) : nullptr)
			pVars->SetKeyi("character_spawncount", 0);
	}
	// Done at world spawn, not when the keys are read, because the teams are objects that are
	// looked up by name in the server.
	Char_ResolveTeams();
	if (m_spAI)
		m_spAI->OnSpawnWorld();
}

void CWObject_Character::SetTemplateName(CStr _Name)
{
	// The base class goes first because m_TemplateName is read just below.
	CWObject_Player::SetTemplateName(_Name);
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
		return;
	// The display name is a text key built from the template name: "guard" ends in LCHAR_guard.
	// The hex escape stops at the L because that is no hex digit; a prefix starting with A to F
	// would be read as part of it.
	CStr Display = CStr("\xA7LCHAR_") + m_TemplateName;
	// One character less than the capacity leaves room for the closing zero.
	if (Display.Len() > CAutoVar_Text252::CAPACITY - 1)
		Display = Display.Left(CAutoVar_Text252::CAPACITY - 1);
	pCD->m_Name.Edit().Set(Display.Str());
	pCD->m_AutoVar_DirtyMask |= CLIENTDATA_DIRTY_CAMERA;
}

// Turns the team names from the keys into object indices. The first character to name a team
// creates it, and later ones find it by that name, so they share one object. Without a server the
// names stay in the list.
void CWObject_Character::Char_ResolveTeams()
{
	if (!m_pWServer)
		return;
	for (int i = 0; i < m_lTeamNames.Len(); i++)
	{
		const CStr& Name = m_lTeamNames[i];
		int iTeam = m_pWServer->Object_SelectByName(Name.Str());
		if (iTeam <= 0)
		{
			CMat4Dfp32 Unit;
			Unit.Unit();
			iTeam = m_pWServer->Object_Create("Team", Unit);
			if (iTeam > 0)
			{
				try
				{
					m_pWServer->Object_SetName(iTeam, Name.Str());
				}
				catch (CCException&)
				{
					// A name the server cannot file leaves an object nobody finds again:
					// the team is not made.
					m_pWServer->Object_Destroy(iTeam);
					// Zero makes the test below skip this team, so the index of the destroyed
					// object isn't stored.
					iTeam = 0;
				}
			}
		}
		if (iTeam > 0)
			m_liTeams.Add(iTeam);
	}
	// Emptied so that another call doesn't add the same teams again.
	m_lTeamNames.Clear();
}

// ---------------------------------------------------------------------------------
// System values
// ---------------------------------------------------------------------------------
int CWObject_Character::Char_GetEnvValue(const char* _pKey, int _Default)
{
	// The default covers three cases: no system, no environment, or no such key.
	CSystem* pSystem = MSystem_GetSystem();
	const CRegistry* pEnv = pSystem ? pSystem->GetEnvironment() : nullptr;
	return pEnv ? pEnv->GetValuei(_pKey, _Default) : _Default;
}

int CWObject_Character::Char_GetOptionValue(const char* _pKey, int _Default)
{
	CSystem* pSystem = MSystem_GetSystem();
	const CRegistry* pOptions = pSystem ? pSystem->GetOptions() : nullptr;
	return pOptions ? pOptions->GetValuei(_pKey, _Default) : _Default;
}

void CWObject_Character::Char_SetOptionValue(const char* _pKey, int _Value)
{
	CSystem* pSystem = MSystem_GetSystem();
	// Writing asks for the options with true and gets a registry that can be changed, unlike the
	// const one used for reading. If there is none, the value is dropped silently.
	if (CRegistry* pOptions = pSystem ? pSystem->GetOptions(true) : nullptr)
		pOptions->SetKeyi(_pKey, _Value);
}

bool CWObject_Character::Char_GetOptionFlag() { return Char_GetOptionValue("GAME_BLOOD", 0) != 0; }

fp32 CWObject_Character::Char_GetOptionFloat()
{
	CSystem* pSystem = MSystem_GetSystem();
	const CRegistry* pOptions = pSystem ? pSystem->GetOptions() : nullptr;
	// Without a stored setting the strength is 1.0, whereas the flag above counts as off.
	return pOptions ? pOptions->GetValuef("VIBRATION", 1.0f) : 1.0f;
}
