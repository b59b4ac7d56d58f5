/*
 * Implements the base behaviour of an RPG item: its defaults, its template keys, its count and
 * flags, and its effects on the world. OnCreate sets the defaults, then OnEvalKey overwrites them
 * key by key, turning resource names into indices through the world server's map data;
 * OnIncludeTemplate registers the matching resources from the template beforehand. In play, the
 * count functions share one clamp, and sounds, effects and messages go out through m_pWServer,
 * with most helpers doing nothing when it is null. The attach functions work out where the item
 * sits on its owner's skeleton, which both rendering and destroy effects use.
 */
#include "WRPGItem.h"

#include "WRPGChar.h"
#include "WRPGUtil.h"

#include "../WDamageMsg.h"

#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WMapData.h"
#include "WObjCore.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRModel.h"
#include "XRSkeleton.h"

MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_Item, CRPG_Object);

// Names for the FLAGS key. The table holds no values, so a name's position is what ties it to a
// flag: inserting or reordering entries changes the meaning of templates. The null entry ends the
// list.
const char* g_lpRPGItemFlagNames[19] = {
	"noviewmodel", "evolveclienttrail", "__equipped__", "rpgmodelflags", "aiming", "canblock",
	"forcewalk", "unselectable", "autoactivate", "__activated__", "__removed__", "alwaysuse",
	"forceselected", "consume", "autouse", "destroyable", "addable", "shield", nullptr,
};

// The same positional rule holds here for ITEMTYPE, and in the next table for HIT_MATERIAL.
const char* g_lpRPGItemTypeNames[10] = {
	"none", "sword", "axe", "mace", "bow", "melee", "ammo", "divine", "potion", nullptr,
};

const char* g_lpRPGHitMaterialNames[13] = {
	"DEFAULT", "FLESH", "SOFTFLESH", "CLOTH", "LEATHER", "CHAIN", "PLATE", "WOODSHIELD", "METALSHIELD",
	"BLOCKING", "DIVINE", "DIVINEAURA", nullptr,
};

namespace
{
enum
{
	// Destroy effects one item spawns at most; a larger count is a content error.
	MAX_DESTROY_EFFECTS = 32,
};

// The model an "EFFECTMODEL" value names and the attach point before its first comma:
// "3,Model" is model "Model" at attach point 3. Without a comma, or with nothing after
// it, the whole value is the model and the attach point is 0.
struct CEffectModelValue
{
	CStr m_Model;
	int m_iAttach = 0;
	// Tells OnEvalKey that m_Model is only part of the value, so that it can retry with the whole
	// text.
	bool m_bSplit = false;
};

CEffectModelValue SplitEffectModel(const CStr& _Value)
{
	CEffectModelValue Out;
	const int iComma = _Value.Find(",");
	if (iComma >= 0)
	{
		// For "3,Model" the comma is at 1: dropping two characters leaves "Model", and the one
		// character to its left gives attach point 3.
		CStr After = _Value.DelLeft(iComma + 1);
		After.Trim();
		if (After.Len())
		{
			Out.m_Model = After;
			Out.m_iAttach = _Value.Left(iComma).Val_int();
			Out.m_bSplit = true;
			return Out;
		}
	}
	Out.m_Model = _Value;
	return Out;
}

bool IsForcedInclude(CWorld_Server* _pWServer)
{
	// A world server that does not derive from the template cache fails the cast and counts as not
	// forced, as does a null server.
	const CRPG_TemplateCache* pCache = _pWServer ? dynamic_cast<CRPG_TemplateCache*>(_pWServer) : nullptr;
	return pCache && pCache->m_bRPGForcedInclude;
}
} // namespace

bool RPG_GetAnimState(CWorld_Server* _pWServer, int _iObj, CXR_AnimStateRec& _State)
{
	// Cleared before the server check, so the caller gets an empty record rather than old contents
	// when there is no server. The receiver fills the record through m_pData, and a nonzero answer
	// means success.
	_State.Clear();
	if (!_pWServer)
		return false;
	CWObject_Message Msg(OBJSYSMSG_GETANIMSTATE);
	Msg.m_pData = &_State;
	Msg.m_DataSize = int32(sizeof(_State));
	return _pWServer->Message_SendToObject(Msg, _iObj) != 0;
}

// ---------------------------------------------------------------------------------
CRPG_Object_Item::CRPG_Object_Item() { CRPG_Object_Item::OnCreate(); }

CMapData* CRPG_Object_Item::GetMapData() { return m_pWServer ? m_pWServer->GetMapData() : nullptr; }

void CRPG_Object_Item::PlaySoundAt(int _iSound, const CVec3Dfp32& _Pos)
{
	// Index 0 and negative values are silent, so a sound field still at its default of 0 or -1 can
	// be passed in directly.
	if (m_pWServer && _iSound > 0)
		m_pWServer->Sound_At(_Pos, _iSound, 0, 0, 1.0f, -1, CVec3Dfp32(0.0f, 0.0f, 0.0f));
}

void CRPG_Object_Item::PlaySoundAtObject(int _iSound, int _iObject)
{
	if (m_pWServer && _iSound > 0)
		PlaySoundAt(_iSound, m_pWServer->Object_GetPosition(_iObject));
}

// Runs from the constructor and again when the object is created from its class, so it has to
// reset the whole state, lists included, and not rely on fresh members.
void CRPG_Object_Item::OnCreate()
{
	CRPG_Object::OnCreate();
	m_Identifier = 0;
	m_ItemType = RPG_ITEMTYPE_NONE;
	m_NumItems = 1;
	// Zero means no upper limit, because ClampNumItems acts only on a positive maximum.
	m_MaxNumItems = 0;
	m_lCombineIngredients.Clear();
	m_lCombineResults.Clear();
	m_lSplitResults.Clear();
	m_GUIRotate = "0.0,0.0,0.0";
	m_PickupMsg = "def";
	m_GUIRotateAxes = 0;
	m_iAnimWord0 = -1;
	m_iAnimWord1 = -1;
	m_ExtraWord = 0;
	m_iAttachJoint = 8;
	m_iOwnerObject = -1;
	m_Flags = 0;
	m_LastUseTick = 0;
	m_iIconSurface = 0;
	m_ReloadTime = 0;
	m_iSoundHold = 0;
	m_iSoundUse = 0;
	m_iSoundEquip = 0;
	m_iSoundUnequip = 0;
	m_iSoundPickup = 0;
	// OnBlock tests for -1, unlike the sounds above, which use 0 for none.
	m_iBlockSound = -1;
	m_BlockEffect = CStr();
	m_Health = 1;
	m_DestroyEffect = CStr();
	m_nDestroyEffects = 1;
	m_iDestroySound = -1;
	m_HitMaterial = -1;
	m_lPickupMessages.Clear();
	m_AttachModel.Clear();
	for (int i = 0; i < CAutoVar_AttachModel::NUMSLOTS; i++)
		m_AttachModel.m_lspModelInstance[i] = nullptr;
	m_ExtraFloat = 0.0f;
	m_AIType = CStr();
	SetNumAttribs(1);
}

// Matches the key name against one chain of tests and stores the value in the matching field.
// Tests of the form Find(...) == 0 accept any suffix after the prefix. A key that matches nothing
// goes to the base class, which handles child objects, so a subclass should pass on the keys it
// does not take itself.
bool CRPG_Object_Item::OnEvalKey(const CRegistry* _pKey)
{
	MSCOPESHORT(CRPG_Object_Item::OnEvalKey);
	if (!_pKey)
		return false;
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	CMapData* pMapData = GetMapData();
	// Both lookups give 0 for an empty name or when there is no map data, so keys can still be
	// evaluated without a world server.
	auto Model = [&](const CStr& _Name) { return (pMapData && _Name.Len()) ? pMapData->GetResourceIndex_Model(_Name.Str()) : 0; };
	auto Sound = [&](const CStr& _Name) { return (pMapData && _Name.Len()) ? pMapData->GetResourceIndex_Sound(_Name.Str()) : 0; };

	if (Name == "MODEL")
		m_AttachModel.m_iModel[0] = int16(Model(Value));
	else if (Name.CompareNoCase("ATTACHMODEL") == 0)
	{
		// Uses slot 2, the same slot EFFECTMODEL0 maps to, so a template normally wants only one
		// of the two.
		const int iModel = Model(Value);
		if (iModel >= 1)
			m_AttachModel.SetModel(2, iModel, 0);
	}
	else if (Name.Find("EFFECTMODEL") == 0)
	{
		// The prefix is 11 characters long, so "EFFECTMODEL3" gives 3 + 2 = slot 5. Slots 0 and 1
		// cannot be reached this way, and numbers above 3 are ignored.
		const int iSlot = Name.DelLeft(11).Val_int() + 2;
		if (iSlot >= 2 && iSlot <= 5)
		{
			CEffectModelValue Parsed = SplitEffectModel(Value);
			int iModel = Model(Parsed.m_Model);
			// The text after the comma named no model, so the comma may belong to the model's own
			// name: try the whole value, at attach point 0.
			if (Parsed.m_bSplit && iModel == 0)
			{
				Parsed.m_iAttach = 0;
				iModel = Model(Value);
			}
			if (iModel > 0)
				m_AttachModel.SetModel(iSlot, iModel, Parsed.m_iAttach);
		}
	}
	else if (Name == "DESTROY_EFFECT")
		m_DestroyEffect = Value;
	else if (Name == "NUM_DESTROY_EFFECTS")
	{
		// Only the upper end is limited here. Zero or a negative count still spawns one effect,
		// because OnDamage treats anything up to 1 as a single effect.
		m_nDestroyEffects = _pKey->GetThisValuei();
		if (m_nDestroyEffects > MAX_DESTROY_EFFECTS)
		{
			ConsoleWriteL(CStr("\xA7"
							   "cf80WARNING: (CRPG_Object_Item::OnEvalKey) %s: %d destroy effects, at most %d are spawned",
				m_Name.Str(), m_nDestroyEffects, int(MAX_DESTROY_EFFECTS)));
			m_nDestroyEffects = MAX_DESTROY_EFFECTS;
		}
	}
	else if (Name == "DESTROY_SOUND")
		m_iDestroySound = Sound(Value);
	else if (Name.Find("MSG_ONPICKUP") == 0)
	{
		// Several keys with this prefix may appear; each adds one message, and OnPickup sends them
		// in the order they were evaluated.
		CWO_SimpleMessage Msg;
		Msg.Parse(Value, m_pWServer);
		m_lPickupMessages.Add(Msg);
	}
	else if (Name == "ATTACHROTTRACK")
		m_AttachModel.m_iAttachRotTrack = uint8(_pKey->GetThisValuei());
	else if (Name == "ATTACHROTTRACK_BACK")
		m_AttachModel.m_iAttachRotTrack_Back = uint8(_pKey->GetThisValuei());
	else if (Name == "ATTACHPOINT")
		m_AttachModel.m_iAttachPoint[0] = uint8(_pKey->GetThisValuei());
	else if (Name == "ATTACHPOINT_BACK")
		m_AttachModel.m_iAttachPoint[1] = uint8(_pKey->GetThisValuei());
	else if (Name == "ATTACHANGLES")
		m_AttachModel.m_AttachAngles.ParseString(Value);
	else if (Name == "ATTACHANGLES_BACK")
		m_AttachModel.m_AttachAngles_Back.ParseString(Value);
	else if (Name == "NUMITEMS")
		m_NumItems = _pKey->GetThisValuei();
	else if (Name == "MAXNUMITEMS")
		m_MaxNumItems = _pKey->GetThisValuei();
	else if (Name == "FLAGS")
		m_Flags = uint32(Value.Ansi().TranslateFlags(g_lpRPGItemFlagNames));
	else if (Name == "ITEMTYPE")
		m_ItemType = Value.Ansi().TranslateInt(g_lpRPGItemTypeNames);
	else if (Name.Find("ICONSURFACE") == 0)
	{
		// Outside a forced include the key is consumed but the index stays 0. OnIncludeTemplate
		// registers the surface under the same condition, so the two tests must change together.
		if (IsForcedInclude(m_pWServer) && pMapData && Value.Len())
			m_iIconSurface = int16(pMapData->GetResourceIndex_Surface(Value.Str()));
	}
	else if (Name == "ITEMID")
		m_Identifier = _pKey->GetThisValuei();
	else if (Name == "HEALTH")
		m_Health = _pKey->GetThisValuei();
	else if (Name == "PICKUPMSG")
		m_PickupMsg = Value;
	else if (Name == "AI_TYPE")
		m_AIType = Value;
	else if (Name == "COMBINE")
	{
		// Ingredients and results are parallel lists: the child's name at index i is the
		// ingredient and its value is what combining with it makes. Both must grow together.
		for (int i = 0; i < _pKey->GetNumChildren(); i++)
		{
			const CRegistry* pChild = _pKey->GetChild(i);
			m_lCombineIngredients.Add(CRecipeName(pChild->GetThisName().Ansi().Str()));
			m_lCombineResults.Add(CRecipeName(pChild->GetThisValue().Ansi().Str()));
		}
	}
	else if (Name == "SPLIT")
	{
		// Only the names of the first two children become results; the precache loop uses the same
		// limit for names.
		for (int i = 0; i < _pKey->GetNumChildren() && i < 2; i++)
			m_lSplitResults.Add(CRecipeName(_pKey->GetChild(i)->GetThisName().Ansi().Str()));
	}
	else if (Name == "GUI_ROTATE")
		m_GUIRotate = Value.Ansi().Str();
	else if (Name == "GUI_ROTATE_AXIS")
	{
		// Reads up to three parts and looks only at the first letter of each, in either case.
		// "x|z" sets 1 and 4, giving 5.
		CStr Rest = Value;
		for (int i = 0; i < 3; i++)
		{
			const CStr Token = Rest.GetStrSep("|");
			const int c = Token.Len() ? MRTC_CharToUpper(uint8(Token.Str()[0])) : 0;
			if (c == 'X')
				m_GUIRotateAxes |= 1;
			else if (c == 'Y')
				m_GUIRotateAxes |= 2;
			else if (c == 'Z')
				m_GUIRotateAxes |= 4;
		}
	}
	else if (Name == "SOUND_HOLD")
		m_iSoundHold = Sound(Value);
	else if (Name == "SOUND_USE")
		m_iSoundUse = Sound(Value);
	else if (Name == "SOUND_EQUIP")
		m_iSoundEquip = Sound(Value);
	else if (Name == "SOUND_UNEQUIP")
		m_iSoundUnequip = Sound(Value);
	else if (Name == "SOUND_PICKUP")
		m_iSoundPickup = Sound(Value);
	else if (Name == "RELOADTIME")
		m_ReloadTime = (Value.CompareNoCase("anim") == 0) ? -1 : RPG_SecondsToTicks(_pKey->GetThisValuef());
	else if (Name == "HITSOUND_BLOCK")
		m_iBlockSound = Sound(Value);
	else if (Name == "HITEFFECT_BLOCK")
		m_BlockEffect = Value;
	else if (Name == "HIT_MATERIAL")
		m_HitMaterial = Value.Ansi().TranslateInt(g_lpRPGHitMaterialNames);
	else
		return CRPG_Object::OnEvalKey(_pKey);
	// Reached for any key the chain recognised, even when its value was rejected, as with an
	// out-of-range effect model number.
	return true;
}

void CRPG_Object_Item::OnFinishEvalKeys() {}

// Registers what OnEvalKey and later play will ask for. It reads only the template and the
// arguments, not this item's fields, so a new key that names a resource needs an entry here as
// well as in OnEvalKey.
void CRPG_Object_Item::OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	if (!_pTemplate || !_pMapData)
		return;
	IncludeModelFromKey("MODEL", _pTemplate, _pMapData);
	// The whole value: the model the key takes (no part of it names another model).
	IncludeModelFromKey("ATTACHMODEL", _pTemplate, _pMapData);
	if (IsForcedInclude(_pWServer))
		IncludeSurfaceFromKey("ICONSURFACE", _pTemplate, _pMapData);
	IncludeAnimFromKey("ANIM_STANCE", _pTemplate, _pMapData);
	IncludeAnimFromKey("ANIM_BLOCK", _pTemplate, _pMapData);
	IncludeAnimFromKey("ANIM_EQUIP", _pTemplate, _pMapData);
	IncludeSoundFromKey("HITSOUND_BLOCK", _pTemplate, _pMapData);
	IncludeSoundFromKey("DESTROY_SOUND", _pTemplate, _pMapData);
	IncludeClassFromKey("HITEFFECT_BLOCK", _pTemplate, _pMapData);
	IncludeClassFromKey("DESTROY_EFFECT", _pTemplate, _pMapData);
	// The effect models by the name their key evaluation takes (the text after the
	// attach point).
	for (int i = 0; i < 4; i++)
		if (const CRegistry* pKey = _pTemplate->FindChild(CStr("EFFECTMODEL%i", i).Str()))
		{
			const CEffectModelValue Parsed = SplitEffectModel(pKey->GetThisValue());
			if (Parsed.m_Model.Len())
				_pMapData->GetResourceIndex_Model(Parsed.m_Model.Str());
		}
	if (const CRegistry* pKey = _pTemplate->FindChild("PICKUPMSG"))
	{
		// Only the text before the first ":" is registered, as a dialogue resource.
		CStr Value = pKey->GetThisValue();
		const CStr Dialogue = Value.GetStrSep(":");
		if (Dialogue.Len())
			_pMapData->GetResourceIndex_Dialogue(Dialogue.Str());
	}
	if (const CRegistry* pCombine = _pTemplate->FindChild("COMBINE"))
		for (int i = 0; i < pCombine->GetNumChildren(); i++)
		{
			// The result is included because combining can create it; the ingredient named by the
			// child is not included from here.
			const CStr Result = pCombine->GetChild(i)->GetThisValue();
			if (Result.Len())
				IncludeRPGTemplate(Result.Str(), _pMapData, _pWServer, false);
		}
	// A split makes the templates its children name; their values are included too.
	if (const CRegistry* pSplit = _pTemplate->FindChild("SPLIT"))
		for (int i = 0; i < pSplit->GetNumChildren(); i++)
		{
			const CRegistry* pChild = pSplit->GetChild(i);
			if (i < 2 && pChild->GetThisName().Len())
				IncludeRPGTemplate(pChild->GetThisName().Str(), _pMapData, _pWServer, false);
			if (pChild->GetThisValue().Len())
				IncludeRPGTemplate(pChild->GetThisValue().Str(), _pMapData, _pWServer, false);
		}
}

bool CRPG_Object_Item::Activate(CRPG_Object*, const CMat4Dfp32*, int) { return true; }
bool CRPG_Object_Item::OnProcess(CRPG_Object*, const CMat4Dfp32*, int) { return false; }

// ---------------------------------------------------------------------------------
int CRPG_Object_Item::GetItemClass() { return 0; }
int CRPG_Object_Item::GetNumItems() { return m_NumItems; }

// Cuts the count to the maximum and returns what was cut: 13 with a maximum of 10 leaves 10 and
// returns 3. The lower end is not checked, so a negative count passes through.
int CRPG_Object_Item::ClampNumItems()
{
	if (m_MaxNumItems > 0 && m_NumItems > m_MaxNumItems)
	{
		const int Excess = m_NumItems - m_MaxNumItems;
		m_NumItems = m_MaxNumItems;
		return Excess;
	}
	return 0;
}

int CRPG_Object_Item::SetNumItems(int _n)
{
	m_NumItems = _n;
	return ClampNumItems();
}

// False means there were too few: taking 3 from 2 leaves 0 and answers false, while taking 3 from
// 3 leaves 0 and answers true.
bool CRPG_Object_Item::RemoveNumItems(int _n)
{
	// Computed in 64 bits because a negative _n adds, which could overflow 32 bits.
	const int64 n = int64(m_NumItems) - _n;
	if (n < 0)
	{
		m_NumItems = 0;
		return false;
	}
	m_NumItems = int32(n > INT32_MAX ? INT32_MAX : n);
	return true;
}

int CRPG_Object_Item::AddNumItems(int _n)
{
	// The sum is held to the 32-bit range before the maximum is applied, so the returned excess is
	// counted from the limited sum.
	const int64 n = int64(m_NumItems) + _n;
	m_NumItems = int32(n > INT32_MAX ? INT32_MAX : (n < INT32_MIN ? INT32_MIN : n));
	return ClampNumItems();
}

uint32 CRPG_Object_Item::GetFlags() { return m_Flags; }
void CRPG_Object_Item::SetFlags(uint32 _Flags) { m_Flags = _Flags; }
uint32& CRPG_Object_Item::GetFlagsRef() { return m_Flags; }
int CRPG_Object_Item::GetIdentifier() { return m_Identifier; }
// The inventory number is the upper part of the identifier, so changing ITEMID can move an item to
// another inventory.
int CRPG_Object_Item::GetInventoryNumber() { return m_Identifier >> INVENTORY_SHIFT; }
int CRPG_Object_Item::GetCategory() { return 5; }
int CRPG_Object_Item::GetLastUseTick() { return m_LastUseTick; }
TList_Vector<CRPG_Object_Item::CRecipeName>& CRPG_Object_Item::GetCombineIngredients() { return m_lCombineIngredients; }
TList_Vector<CRPG_Object_Item::CRecipeName>& CRPG_Object_Item::GetCombineResults() { return m_lCombineResults; }
TList_Vector<CRPG_Object_Item::CRecipeName>& CRPG_Object_Item::GetSplitResults() { return m_lSplitResults; }
int CRPG_Object_Item::GetAnimWord0() { return m_iAnimWord0; }
int CRPG_Object_Item::GetAnimWord1() { return m_iAnimWord1; }
int CRPG_Object_Item::GetExtraWord() { return m_ExtraWord; }
int CRPG_Object_Item::GetAttachJoint() { return m_iAttachJoint; }
int CRPG_Object_Item::GetOwnerObject() { return m_iOwnerObject; }
void CRPG_Object_Item::SetOwnerObject(int _iObject) { m_iOwnerObject = _iObject; }
int CRPG_Object_Item::GetCharacterWord() { return 0; }
fp32 CRPG_Object_Item::GetExtraFloat() { return m_ExtraFloat; }
int16 CRPG_Object_Item::GetIconSurface() { return m_iIconSurface; }
CAutoVar_AttachModel& CRPG_Object_Item::GetAttachModels() { return m_AttachModel; }
int16 CRPG_Object_Item::GetModel() { return m_AttachModel.m_iModel[0]; }
int CRPG_Object_Item::GetHitMaterial() { return m_HitMaterial; }
TFStr<32>& CRPG_Object_Item::GetGUIRotate() { return m_GUIRotate; }
int CRPG_Object_Item::GetGUIRotateAxes() { return m_GUIRotateAxes; }
CStr& CRPG_Object_Item::GetPickupMessage() { return m_PickupMsg; }

// Lowers the health by a randomly varied amount and answers true when this hit brings it below 1.
// Destroy effects follow only then, and failing to place them does not change the answer.
bool CRPG_Object_Item::OnDamage(const CWO_DamageMsg& _Damage, int _iOwner)
{
	if (m_Health < 0)
		return false;
	// A non-destroyable item is never destroyed, whatever health its template gives it.
	if (!(m_Flags & RPG_ITEM_FLAGS_DESTROYABLE))
		return false;
	// Attack bit 13 destroys the item at once, whatever the damage amount.
	if (_Damage.m_Attack & (1 << 13))
		m_Health = 0;
	else
	{
		// r runs from 0 to 254, so the factor lies between 0.8 and just under 1.4: a damage of 10
		// takes from 8 to almost 14 before the result is converted to an integer.
		const int r = MRTC_Rand() % 255;
		const fp64 Amount = fp64(uint16(_Damage.m_Damage)) * (0.8 + 0.6 * fp64(r) / 255.0);
		m_Health = RPG_FloatToInt(fp64(m_Health) - Amount);
	}
	if (m_Health >= 1)
		return false;

	// The item is already destroyed here. Without an effect name, a world server or an attach
	// matrix, the effects and the sound are both skipped.
	if (m_DestroyEffect.Len() == 0 || !m_pWServer)
		return true;
	CMat4Dfp32 Mat;
	if (!GetAttachMatrix_Owner(_iOwner, Mat))
		return true;
	const int nEffects = (m_nDestroyEffects > MAX_DESTROY_EFFECTS) ? int(MAX_DESTROY_EFFECTS) : m_nDestroyEffects;
	if (nEffects <= 1)
		m_pWServer->Object_Create(m_DestroyEffect.Str(), Mat, 0, 0, 0);
	else
		for (int i = 0; i < nEffects; i++)
		{
			// Each effect starts from a fresh copy of the matrix, so the turns do not add up. Odd
			// ones get an extra Z rotation, and each gets a random Y rotation between just above
			// -0.25 and 0.
			CMat4Dfp32 Effect = Mat;
			if (i & 1)
				Effect.RotZ_x_M(0.5f);
			Effect.RotY_x_M(-0.25f * fp32(MRTC_Rand() % 255) / 255.0f);
			m_pWServer->Object_Create(m_DestroyEffect.Str(), Effect, 0, 0, 0);
		}
	// One sound for the whole group, at the item's attach position, which is row 3 of the matrix.
	PlaySoundAt(m_iDestroySound, Mat.GetRow(3));
	return true;
}

bool CRPG_Object_Item::CanUse(CRPG_Object*, const CMat4Dfp32*, int) { return true; }
bool CRPG_Object_Item::Deactivate(CRPG_Object*, const CMat4Dfp32*, int) { return true; }

bool CRPG_Object_Item::OnBlock(CRPG_Object*, const CMat4Dfp32* _pMat, int)
{
	if (!_pMat || !m_pWServer)
		return true;
	if (m_iBlockSound != -1)
		PlaySoundAt(m_iBlockSound, _pMat->GetRow(3));
	if (m_BlockEffect.Len())
	{
		// Only the position of _pMat is used; the effect gets a neutral orientation.
		CMat4Dfp32 At;
		At.Unit();
		At.SetRow(3, _pMat->GetRow(3));
		m_pWServer->Object_Create(m_BlockEffect.Str(), At, 0, 0, 0);
	}
	return true;
}

void CRPG_Object_Item::OnCharacterHook(CRPG_Object*, const CMat4Dfp32*, int) {}

// Returns the excess over this item's maximum. The source item keeps its count, so the caller has
// to dispose of it or the items exist twice.
int CRPG_Object_Item::AddFrom(CRPG_Object_Item* _pItem)
{
	return _pItem ? AddNumItems(_pItem->GetNumItems()) : 0;
}

bool CRPG_Object_Item::WorldUse(int _iSender, int _iTarget, int, CRPG_Object*)
{
	// The target is told before the count drops, and its answer is not used.
	SendMessage(_iTarget, OBJMSG_RPG_USEITEM, 1, 0, _iSender);
	if (m_Flags & RPG_ITEM_FLAGS_CONSUME)
		RemoveNumItems(1);
	// False tells the caller that the item is used up: a consumable with a count of 1 drops to 0
	// here.
	return m_NumItems > 0;
}

void CRPG_Object_Item::OnPickup(int _iOwner, CRPG_Object*)
{
	if (_iOwner > 0 && m_iSoundPickup)
		PlaySoundAtObject(m_iSoundPickup, _iOwner);
	// Unlike the sound, the messages do not depend on a positive owner index.
	for (int i = 0; i < m_lPickupMessages.Len(); i++)
		m_lPickupMessages[i].SendMessage(_iOwner, _iOwner, m_pWServer);
}

void CRPG_Object_Item::OnNotify(int, CRPG_Object*) {}

bool CRPG_Object_Item::OnEquip(int _iOwner, CRPG_Object*)
{
	// OnUnequip clears this flag again, and the two must stay paired. Neither refuses, and the
	// sound is optional.
	m_Flags |= RPG_ITEM_FLAGS_EQUIPPED;
	if (m_iSoundEquip)
		PlaySoundAtObject(m_iSoundEquip, _iOwner);
	return true;
}

bool CRPG_Object_Item::OnUnequip(int _iOwner, CRPG_Object*)
{
	m_Flags &= ~uint32(RPG_ITEM_FLAGS_EQUIPPED);
	if (m_iSoundUnequip)
		PlaySoundAtObject(m_iSoundUnequip, _iOwner);
	return true;
}

uint8 CRPG_Object_Item::MergeClientFlags(uint8 _Flags)
{
	// These three bits come from _Flags and the other five from the item's low byte. With 8 on the
	// item and 7 passed in, the result is 8 | 5 = 13, and the incoming 2 is dropped. m_Flags
	// itself is not changed.
	const uint8 Taken = 1 | 4 | 16;
	return uint8((uint8(m_Flags) & ~Taken) | (_Flags & Taken));
}

int CRPG_Object_Item::GetCharacterQuery(int) { return 0; }
int16 CRPG_Object_Item::GetCharacterQuery16() { return -1; }
bool CRPG_Object_Item::IsSelectable(int) { return true; }
bool CRPG_Object_Item::IsUsable(int) { return true; }

void CRPG_Object_Item::UpdateAttachModel(int _iAnim, fp32 _StartTime, int _iOwner, int _Flags)
{
	// Stored before the message goes out, so an owner that reads the attach model in response sees
	// the new animation.
	m_AttachModel.SetAnimEntry(_iAnim, _StartTime, _Flags);
	// 1 for identifiers from 0x1000 up, except those in inventory 2; 0 for the rest.
	const int Param0 = (m_Identifier >= 0x1000 && GetInventoryNumber() != 2) ? 1 : 0;
	SendMessage(_iOwner, OBJMSG_CHAR_UPDATEITEMMODEL, Param0, GetOwnerTick(_iOwner));
}

fp32 CRPG_Object_Item::GetCharacterFloat() { return 0.0f; }
const CWO_DamageDesc* CRPG_Object_Item::GetDamageDesc() { return nullptr; }

// ---------------------------------------------------------------------------------
CRPG_Object_Char* CRPG_Object_Item::IsCharacter(CRPG_Object* _pObj)
{
	// Both tests must pass: an object that answers kind 1 without being a character still gives
	// null.
	return (_pObj && _pObj->GetKind() == 1) ? dynamic_cast<CRPG_Object_Char*>(_pObj) : nullptr;
}

int CRPG_Object_Item::GetOwnerTick(int _iOwner)
{
	if (!m_pWServer)
		return 0;
	const int Tick = int(SendMessage(_iOwner, OBJMSG_CHAR_GETTICK));
	// An answer of 0 counts as no answer and is replaced by the server's game tick.
	return Tick ? Tick : m_pWServer->GetGameTick();
}

mint CRPG_Object_Item::SendDamage(int _iTarget, const CVec3Dfp32& _Pos, int _iSender, int _Damage, int _DamageType,
	int _HitLocation, const CVec3Dfp32* _pForce, const CVec3Dfp32* _pSplatter, const CCollisionInfo* _pCollision,
	const char* _pDamageEffect, int _Extra)
{
	// Zero or negative damage sends nothing, and the 0 returned then looks the same as a target
	// that answered 0.
	if (_Damage <= 0 || !m_pWServer)
		return 0;
	const CWO_DamageMsg Msg(_Damage, _DamageType, &_Pos, _pForce, _pSplatter, _pCollision, _HitLocation, _pDamageEffect,
		_Extra);
	return Msg.Send(_iTarget, _iSender, m_pWServer);
}

void CRPG_Object_Item::SendIdMessage(int _iTarget, int _ID, int _Flag)
{
	// -1 stands for no animation; 0 is sent like any other value.
	if (_ID != -1)
		SendMessage(_iTarget, OBJMSG_CHAR_PLAYANIM, _ID, _Flag);
}

bool CRPG_Object_Item::GetAttachMatrix(const CXR_SkeletonInstance* _pSkelInst, CXR_Skeleton* _pSkel, CMat4Dfp32& _Mat,
	CMapData* _pMapData)
{
	// Passing the map data explicitly lets this work on an item that has no world server.
	CMapData* pMapData = _pMapData ? _pMapData : GetMapData();
	if (!m_AttachModel.m_iModel[0] || !pMapData)
		return false;
	CXR_Model* pModel = pMapData->GetResource_Model(m_AttachModel.m_iModel[0]);
	if (!pModel)
		return false;
	return m_AttachModel.GetAttachMatrix(_pSkelInst, _pSkel, pModel, m_AttachModel.GetRotTrack(),
		m_AttachModel.GetAttachPoint(), m_AttachModel.GetAttachAngles(), _Mat);
}

bool CRPG_Object_Item::RenderAttached(CXR_Engine* _pEngine, CMapData* _pMapData, const CXR_SkeletonInstance* _pSkelInst,
	CXR_Skeleton* _pSkel, const CXR_AnimStateRec* _pAnimState, CMat4Dfp32& _Mat)
{
	// GetAttachMatrix has already checked that model 0 exists in this map data, so the model is
	// fetched below without another test.
	if (!_pEngine || !_pMapData || !GetAttachMatrix(_pSkelInst, _pSkel, _Mat, _pMapData))
		return false;
	_pEngine->Render_AddModel(_pMapData->GetResource_Model(m_AttachModel.m_iModel[0]), _Mat, _pAnimState);
	return true;
}

bool CRPG_Object_Item::GetAttachMatrix_Owner(int _iOwner, CMat4Dfp32& _Mat)
{
	CMapData* pMapData = GetMapData();
	if (!m_pWServer || !pMapData)
		return false;
	// Asks the owner for its animation state to get the posed skeleton instance, then takes the
	// skeleton itself from the owner's first model; both are needed to place the item. An owner
	// lacking either gives false.
	CXR_AnimStateRec AnimState;
	if (!RPG_GetAnimState(m_pWServer, _iOwner, AnimState) || !AnimState.m_pSkeletonInst)
		return false;
	const CWObject_CoreData* pOwner = m_pWServer->Object_GetCD(_iOwner);
	CXR_Model* pOwnerModel = pOwner ? pMapData->GetResource_Model(pOwner->m_iModel[0]) : nullptr;
	if (!pOwnerModel)
		return false;
	return GetAttachMatrix(AnimState.m_pSkeletonInst, pOwnerModel->GetSkeleton(), _Mat, pMapData);
}

void CRPG_Object_Item::InitLaunchParams(CSpawnParams& _Params, int _iCreator, CRPG_Object* _pCharacter)
{
	// Clearing first matters when a caller reuses the record. Other fields stay zero, m_iTarget
	// included, and the caller fills in what its launch needs. The record only borrows the
	// character and this item, so both must outlive the creation.
	_Params.Clear();
	_Params.m_iCreator = _iCreator;
	_Params.m_pRPGCreator = _pCharacter;
	_Params.m_pRPGCreatorItem = this;
}

mint CRPG_Object_Item::AskGameControl(const char* _pValue)
{
	if (!m_pWServer)
		return 0;
	const int iGame = m_pWServer->Game_GetObjectIndex();
	if (iGame <= 0)
		return 0;
	CWObject_Message Msg(OBJMSG_GAME_GETANIMINDEX);
	Msg.m_pData = const_cast<char*>(_pValue);
	// The size counts the terminating zero, so "idle" is sent as 5 bytes and null as 0. The cast
	// only fits the message's pointer type; the receiver must not write to the text.
	Msg.m_DataSize = _pValue ? int32(strlen(_pValue) + 1) : 0;
	return m_pWServer->Message_SendToObject(Msg, iGame);
}
