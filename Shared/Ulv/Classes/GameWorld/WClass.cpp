// CWObject: construction, entity keys, the physics-primitive syntax, base messages,
// the saved form and the sixteen default client handlers.
#include "WClass.h"

#include "WMapData.h"
#include "Client/WClient.h"
#include "Server/WServer.h"

#include "MFile.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XRPhysicsModel.h"

#include <cstring>

// Walks the parent chain from the given class up to CWObject's own runtime class. The cast is
// applied to the class passed in, not to the ancestor that matched, so the caller gets its own
// class back in the derived form. A null argument or a class outside the CWObject family gives
// null.
MRTC_RuntimeClass_WObject* MRTC_RuntimeClass_WObject::FromRuntimeClass(MRTC_RuntimeClass* _pRTC)
{
	for (MRTC_RuntimeClass* p = _pRTC; p; p = p->m_pParent)
		if (p == &CWObject::m_RuntimeClass)
			return static_cast<MRTC_RuntimeClass_WObject*>(_pRTC);
	return nullptr;
}

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject, CReferenceCount);

namespace
{
// 8-bit text of a message's data: at most _Size bytes when a size is given.
CStr MessageText(const CWObject_Message& _Msg)
{
	// Without a size the data must be null-terminated text. With one, the terminator may be
	// missing: strnlen stops at whichever comes first, so seven bytes holding "door", a null and
	// two more characters give the four characters "door".
	if (!_Msg.m_pData)
		return CStr();
	const char* p = (const char*)_Msg.m_pData;
	CStr Text;
	if (_Msg.m_DataSize > 0)
		Text.Capture(p, int(strnlen(p, size_t(_Msg.m_DataSize))));
	else
		Text = p;
	return Text;
}
} // namespace

// The 255 for the server flags is the same value an empty SERVERFLAGS key gives in OnEvalKey; keep
// the two in step.
CWObject::CWObject()
	: m_iNameTree(0x7FFF), m_pNameNode(nullptr), m_ServerWord(0), m_GUID(0), m_ServerFlags(255), m_NextRefresh(0),
	  m_IntersectNotifyFlags(0), m_iOwner(0), m_pWServer(nullptr)
{
	memset(m_Name, 0, sizeof(m_Name));
}

CWObject::~CWObject() { m_spTempPhysState = nullptr; }

// Null while the object has no server, so each user of the result has to test it before looking up
// resources.
CMapData* CWObject::GetMapData() const { return m_pWServer ? m_pWServer->GetMapData() : nullptr; }

// ---------------------------------------------------------------------------------
// Dump and saved form
// ---------------------------------------------------------------------------------
CStr CWObject::GetDump(CMapData* _pMapData, int _Flags)
{
	return CStr("Name %-15s, TName %-32s, %s, GUID %.4d, Tgt %s, Owner %.4d, (Phys %s), (PhysBox %s), Vel %s, RotVel %s",
		m_Name, m_TemplateName.Str(), CWObject_CoreData::GetDump(_pMapData, _Flags).Str(), int(m_GUID),
		m_TargetName.Str(), int(m_iOwner), m_PhysState.GetString().Str(), m_PhysAbsBoundBox.GetString().Str(),
		m_PhysVelocity.GetString().Str(), m_PhysRotVelocity.GetString().Str());
}

// The order and width of these writes are the saved format. OnLoad reads the same sequence, core
// data first, so a field added or moved here must be added or moved there too. The server flags go
// out as a signed 32-bit value because OnLoad reads them back as one.
void CWObject::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_CoreData::OnSave(_pFile, _pMapData, _Flags);
	CStr(m_Name).Write(_pFile);
	m_TargetName.Write(_pFile);
	_pFile->WriteLE(m_GUID);
	_pFile->WriteLE(m_IntersectNotifyFlags);
	_pFile->WriteLE(m_iOwner);
	_pFile->WriteLE(int32(m_ServerFlags));
	for (int i = 0; i < 3; i++)
		_pFile->WriteLE(m_MoveParam[i]);
}

void CWObject::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	// The whole form is read before anything of the object's own is set; a file cut
	// short puts the core state back.
	const CWObject_CoreData Before(*this);
	// Everything the class itself owns is read into these locals first, so a throw part-way leaves
	// the members untouched.
	CStr Name, Target;
	int32 GUID, ServerFlags;
	uint16 Notify;
	int16 iOwner;
	fp32 lMove[3];
	try
	{
		// This call writes straight into the object, unlike the reads after it, which is why the
		// copy in Before is needed.
		CWObject_CoreData::OnLoad(_pFile, _pMapData, _Flags);
		Name.Read(_pFile);
		Target.Read(_pFile);
		_pFile->ReadLE(GUID);
		_pFile->ReadLE(Notify);
		_pFile->ReadLE(iOwner);
		_pFile->ReadLE(ServerFlags);
		for (int i = 0; i < 3; i++)
			_pFile->ReadLE(lMove[i]);
	}
	catch (...)
	{
		// The qualified assignment restores the core part alone; the rest of the object has not
		// been changed at this point. The exception then goes on to the caller.
		CWObject_CoreData::operator=(Before);
		throw;
	}
	m_GUID = GUID;
	m_IntersectNotifyFlags = Notify;
	m_iOwner = iOwner;
	m_ServerFlags = uint32(ServerFlags);
	memcpy(m_MoveParam, lMove, sizeof(m_MoveParam));
	// With a server present, name and target are set through it, and an empty name is passed as
	// null. Without one, the members are written directly and the name is cut to fit the fixed
	// buffer.
	if (m_pWServer)
	{
		m_pWServer->Object_SetName(m_iObject, Name.Len() ? Name.Str() : nullptr);
		m_pWServer->Object_SetTarget(m_iObject, Target.Str());
	}
	else
	{
		MRTC_snprintf(m_Name, sizeof(m_Name), "%s", Name.Str());
		m_TargetName = Target;
	}
}

// ---------------------------------------------------------------------------------
// Temporary physics state and primitives
// ---------------------------------------------------------------------------------
CWO_PhysicsState* CWObject::OnInitTempPhysState()
{
	// Created on first use and then shared by later PHYSPRIM keys, so the default object flag is
	// set just once. The smart pointer keeps ownership: the returned pointer must not be used
	// after ClearTempPhysState.
	if (!m_spTempPhysState)
	{
		m_spTempPhysState = new CWO_PhysicsState;
		if (!m_spTempPhysState)
			ThrowMemError("OnInitTempPhysState");
		m_spTempPhysState->m_ObjectFlags = OBJECT_FLAGS_PHYSOBJECT;
	}
	return m_spTempPhysState;
}

void CWObject::ClearTempPhysState() { m_spTempPhysState = nullptr; }

int CWObject::TranslateObjectFlags(const CStr& _Text) { return _Text.TranslateFlags(g_lpObjectFlagNames); }

int CWObject::TranslatePhysFlags(const CStr& _Text) { return _Text.TranslateFlags(g_lpPhysFlagNames); }

// Parses one comma-separated primitive: type, three dimensions, three offsets, a model name for
// MODEL alone, then optional flags and options. Each GetStrSep takes the next token off the front
// of Text, so the order of the reads is the syntax. "SPHERE,20,0,0,0,0,36" gives a first dimension
// of 20 and an offset of (0, 0, 36), with no text left over, so the flags already in the state
// stay.
void CWObject::Phys_AddPrimitive(const CStr& _Text, CWO_PhysicsState* _pState)
{
	if (_pState->m_nPrim >= CWO_PhysicsState::MAXPRIM)
		ThrowError("Phys_AddPrimitive", "Too many physics primitives.");
	// The position in this table becomes the stored primitive type, so the "$$$" entries must stay
	// to keep the later names at their numbers: BOX is 6 and POINT is 7.
	static const char* s_lpPrimNames[] = {"$$$", "MODEL", "SPHERE", "$$$", "$$$", "$$$", "BOX", "POINT", nullptr};
	CStr Text = _Text;
	const CStr TypeToken = Text.GetStrSep(",");
	const int Type = TypeToken.TranslateInt(s_lpPrimNames);
	if (Type <= 0)
		ThrowError("Phys_AddPrimitive", CStr("Invalid primtive: %s", _Text.Str()).Str());

	CWO_PhysicsPrim& Prim = _pState->m_Prim[0];
	Prim.m_PrimType = uint8(Type);
	Prim.m_iPhysModel = 0;
	// Dimensions are held in eight bits and offsets in signed sixteen; fractions are cut off
	// before storing.
	for (int i = 0; i < 3; i++)
		Prim.m_Dim[i] = uint8(WObj_TruncToInt(Text.GetStrSep(",").Val_fp8()));
	for (int i = 0; i < 3; i++)
		Prim.m_Offset[i] = int16(WObj_TruncToInt(Text.GetStrSep(",").Val_fp8()));

	// Cleared when a MODEL primitive names no usable physics model. The count is then left alone,
	// but the flags that follow are still parsed.
	bool bCounted = true;
	if (Type == OBJECT_PRIMTYPE_PHYSMODEL)
	{
		const CStr ModelName = Text.GetStrSep(",");
		CMapData* pMapData = GetMapData();
		const int iModel = pMapData ? pMapData->GetResourceIndex_Model(ModelName.Str()) : 0;
		Prim.m_iPhysModel = int16(iModel);
		CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(iModel) : nullptr;
		if (!pModel)
		{
			// The literal is split after \xA7 because a hex escape takes in every hex digit that
			// follows it; joined up, the "cf80" would become part of the escape. The other
			// coloured warnings are split for the same reason.
			ConsoleWriteL("\xA7"
						  "cf80WARNING (CWObject_Model::Phys_AddPrimitive): Invalid model-index.");
			bCounted = false;
		}
		else if (!pModel->Phys_GetInterface())
		{
			ConsoleWriteL("\xA7"
						  "cf80WARNING (CWObject_Model::Phys_AddPrimitive): Model was not a physics-model.");
			bCounted = false;
		}
	}
	if (bCounted)
		_pState->m_nPrim = 1;

	// Once any text is left, all three flag fields are assigned, even those whose tokens are
	// absent. The default object flag set by OnInitTempPhysState is therefore replaced, not added
	// to.
	if (Text.Len())
	{
		_pState->m_PhysFlags = uint16(TranslatePhysFlags(Text.GetStrSep(",")));
		_pState->m_ObjectFlags = uint16(TranslateObjectFlags(Text.GetStrSep(",")));
		_pState->m_ObjectIntersectFlags = uint16(TranslateObjectFlags(Text.GetStrSep(",")));
		static const char* s_lpOptions[] = {"EXCLUDEOWNER", nullptr};
		// The owner index is copied at this moment, so a later change of m_iOwner does not reach
		// the excluded object in this state.
		while (Text.Len())
			if (Text.GetStrSep(",").TranslateFlags(s_lpOptions) & 1)
				_pState->m_iExclude = m_iOwner;
	}
	_pState->UpdateMoveSubdivisionSize();
}

void CWObject::SetTemplateName(CStr _Name) { m_TemplateName = _Name; }

// ---------------------------------------------------------------------------------
// Entity keys
// ---------------------------------------------------------------------------------
void CWObject::LogPlacementFailure(const char* _pWhat)
{
	LogToSystemLog(CStr("\xA7"
						"cf80WARNING: Failed setting %s, Entity: ",
					   _pWhat) +
		GetDump(GetMapData(), 0));
}

// Applies one key and value to the object. Placement goes through the server at once, physics
// primitives gather in the temporary state until OnFinishEvalKeys, and the parent is kept as a
// name until OnSpawnWorld. Keys that match no branch are ignored.
void CWObject::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	auto Is = [&](const char* _p) { return Name == _p; };
	// A find position of 0 means the name starts with the prefix; a match further in does not
	// count.
	auto Begins = [&](const char* _p) { return Name.Find(_p) == 0; };
	auto Translate = [&](const CStr& _s) { return m_pWServer ? m_pWServer->TranslateTargetName(_s) : _s; };

	if (Begins("$") || Begins("BRUSH_PLANE_") || Begins("OGR_") || Is("BRUSHFLAGS") || Is("LIGHT_MINLEVEL") ||
		Is("LIGHT_FLAGS") || Is("LIGHT_SHADOWMODEL") || Is("NAME") || Is("COMMENT"))
		return;
	if (Is("SERVERFLAGS"))
		m_ServerFlags = Value.Len() ? uint32(Value.TranslateFlags(g_lpServerFlagNames)) : 255u;
	else if (Is("CLIENTFLAGS"))
		m_ClientFlags = uint32(Value.TranslateFlags(g_lpClientFlagNames));
	else if (Is("PHYSPRIM0") || Is("PHYSPRIM1") || Is("PHYSPRIM2"))
		Phys_AddPrimitive(Value, OnInitTempPhysState());
	else if (Is("ORIGIN"))
	{
		CVec3Dfp32 v(0.0f, 0.0f, 0.0f);
		v.ParseString(Value);
		// A missing server counts as a failure too. Failures are logged and do not stop the
		// evaluation of further keys.
		if (!m_pWServer || !m_pWServer->Object_SetPosition(m_iObject, v))
			LogPlacementFailure("ORIGIN");
	}
	else if (Is("ANGLE"))
	{
		// Starts from the current matrix so that the position in row 3 survives when the 3x3 part
		// is replaced. Angles are given in degrees and turned into fractions of a full turn: 90
		// becomes 0.25.
		CMat4Dfp32 Mat = m_Pos;
		Mat.SetZRotation3x3(fp32(Value.Val_fp8() / 360.0));
		if (!m_pWServer || !m_pWServer->Object_SetPosition_2(m_iObject, Mat, true))
			LogPlacementFailure("ANGLE");
	}
	else if (Is("ANGLES") || Is("ROTATION"))
	{
		CVec3Dfp32 v(0.0f, 0.0f, 0.0f);
		v.ParseString(Value);
		// Degrees to turns, as for ANGLE: 180 becomes 0.5.
		v *= 1.0f / 360.0f;
		CMat4Dfp32 Mat;
		v.CreateMatrixFromAngles(0, Mat);
		// The matrix was built from angles alone, so the current position has to be copied in or
		// the object would lose its place.
		Mat.SetRow(3, m_Pos.GetRow(3));
		if (!m_pWServer || !m_pWServer->Object_SetPosition_2(m_iObject, Mat, true))
			LogPlacementFailure("ANGLES");
	}
	else if (Is("ANIMTIME"))
	{
		// Without a server the creation tick is set to minus the value: 40 gives -40, so at tick 0
		// the animation counts as 40 ticks old. OnCreate assigns the same field, so it must run
		// before this key or the offset is lost.
		if (m_pWServer)
			SetAnimTick(m_pWServer, fp32(Value.Val_fp8()));
		else
			m_CreationGameTick = -fp32(Value.Val_fp8());
	}
	else if (Is("ANIM0"))
		m_iAnim0 = int16(Value.Val_int());
	else if (Is("ANIM1"))
		m_iAnim1 = int16(Value.Val_int());
	else if (Is("ANIM2"))
		m_iAnim2 = int16(Value.Val_int());
	else if (Is("TARGETNAME"))
	{
		// The name is set through the server alone; with no server this key has no effect.
		if (m_pWServer)
			m_pWServer->Object_SetName(m_iObject, Translate(Value).Str());
	}
	else if (Is("TARGET"))
		m_TargetName = Translate(Value);
	else if (Is("PARENT"))
		m_ParentName = Translate(Value);
	else if (Is("INTERSECTNOTIFY"))
		m_IntersectNotifyFlags = uint16(TranslateObjectFlags(Value));
}

// Without a server the clock counts as 0, which makes the first refresh due at tick 1.
void CWObject::OnCreate()
{
	const int Tick = m_pWServer ? m_pWServer->GetGameTick() : 0;
	m_CreationGameTick = fp32(Tick);
	m_NextRefresh = Tick + 1;
}

// Hands the gathered primitives to the server once all keys are in. With no counted primitive
// nothing is applied, whatever flags were parsed. The temporary state is dropped in every case,
// including failure, so it cannot leak into a later evaluation.
void CWObject::OnFinishEvalKeys()
{
	if (m_spTempPhysState && m_spTempPhysState->m_nPrim > 0)
		if (!m_pWServer || !m_pWServer->Object_SetPhysics_3(m_iObject, *m_spTempPhysState))
		{
			ConsoleWriteL("\xA7"
						  "cf80WARNING: Unable to set temporary physics state.");
			LogToSystemLog(CStr("PHYSSTATE: ") + m_spTempPhysState->GetString());
		}
	ClearTempPhysState();
}

void CWObject::OnInitInstance(int, int) {}

// Reduces the argument list to the simple form: the first argument, narrowed to 32 bits, plus the
// count. A null list or a count of zero or less passes 0 as the first value.
void CWObject::OnInitInstance_Args(const mint* _pArgs, int _nArgs)
{
	OnInitInstance((_pArgs && _nArgs > 0) ? int32(_pArgs[0]) : 0, _nArgs);
}
void CWObject::OnTransform(const CMat4Dfp32&) {}
void CWObject::OnReservedHook(int) {}

void CWObject::OnSpawnWorld()
{
	if (m_ParentName.Len() == 0 || !m_pWServer)
		return;
	// Only an index above 0 is accepted as a parent, so index 0 is reported as not found.
	const int iParent = m_pWServer->Object_SelectByName(m_ParentName.Str());
	if (iParent > 0)
	{
		// Refused when the parent is this object or one below it: the loop would never
		// be left by the walks of the hierarchy.
		if (!m_pWServer->Object_AddChild(iParent, m_iObject))
			ConsoleWriteL(CStr("(CWObject::OnSpawnWorld) Parent object '%s' would make a cycle.", m_ParentName.Str()));
	}
	else
		ConsoleWriteL(CStr("(CWObject::OnSpawnWorld) Parent object '%s' not found.", m_ParentName.Str()));
}

void CWObject::OnFinishSpawnWorld() {}
void CWObject::OnDestroy() {}
// The default has no refresh work, so it marks the object as needing none.
void CWObject::OnRefresh() { m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH; }
CWObject* CWObject::GetInterfaceAI() { return nullptr; }

void CWObject::Destroy()
{
	m_iSound[0] = 0;
	m_iSound[1] = 0;
	// Kept as the last step: no member is touched once the server has been asked to destroy the
	// object.
	if (m_pWServer)
		m_pWServer->Object_Destroy(m_iObject);
}

// ---------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------
mint CWObject::OnMessage(const CWObject_Message& _Msg)
{
	// Null without a server; the cases below test it before each lookup. A result of 0 means
	// refused, failed or not handled.
	CMapData* pMapData = GetMapData();
	switch (_Msg.m_Msg)
	{
	case OBJSYSMSG_GETCAMERA:
		// The exact size is required because the whole matrix is copied into the sender's buffer.
		if (!_Msg.m_pData || _Msg.m_DataSize != int32(sizeof(CMat4Dfp32)))
			return 0;
		memcpy(_Msg.m_pData, &m_LinkedPos, sizeof(CMat4Dfp32));
		return 1;

	case OBJSYSMSG_DESTROY:
		if (m_pWServer)
			m_pWServer->Object_Destroy(m_iObject);
		return 1;

	case OBJSYSMSG_PLAYSOUND:
	{
		const CStr Sound = MessageText(_Msg);
		// The message counts as handled even when there is no name, map data or server and nothing
		// is played.
		if (Sound.Len() && pMapData && m_pWServer)
			m_pWServer->Sound_At(m_LinkedPos.GetRow(3), pMapData->GetResourceIndex_Sound(Sound.Str()), 0, 0, 1.0f, -1,
				CVec3Dfp32(0.0f, 0.0f, 0.0f));
		return 1;
	}

	case OBJSYSMSG_PRECACHEMESSAGE:
	{
		// Anything but a nested message is refused: its data is no message to read.
		if (!_Msg.m_pData || _Msg.m_DataSize != int32(sizeof(CWObject_Message)))
			return 0;
		const CWObject_Message& Nested = *(const CWObject_Message*)_Msg.m_pData;
		const CStr Name = MessageText(Nested);
		if (Name.Len() == 0 || !pMapData)
			return 1;
		// The nested message is not carried out; its resource name is looked up, and an index
		// above 0 is success. Nested messages of other kinds report 1 without a lookup.
		if (Nested.m_Msg == OBJSYSMSG_PLAYSOUND || Nested.m_Msg == OBJSYSMSG_SETSOUND)
			return pMapData->GetResourceIndex_Sound(Name.Str()) > 0 ? 1 : 0;
		if (Nested.m_Msg == OBJSYSMSG_SETMODEL)
			return pMapData->GetResourceIndex_Model(Name.Str()) > 0 ? 1 : 0;
		return 1;
	}

	case OBJSYSMSG_SETSOUND:
	{
		// The slot comes from the sender and indexes an array, so it is checked before use. An
		// empty name or absent map data stores 0 in the slot, and the dirty bit is set either way.
		if (_Msg.m_Param0 < 0 || _Msg.m_Param0 >= NUMSOUNDS)
			return 0;
		const CStr Name = MessageText(_Msg);
		m_iSound[_Msg.m_Param0] = int16((Name.Len() && pMapData) ? pMapData->GetResourceIndex_Sound(Name.Str()) : 0);
		m_DirtyMask |= CWO_DIRTYMASK_SOUND;
		return 1;
	}

	case OBJSYSMSG_GETDEBUGSTRING:
	{
		// The data must point to a live CStr, since the result is assigned to it rather than
		// copied in as bytes.
		if (!_Msg.m_pData || _Msg.m_DataSize != int32(sizeof(CStr)))
			return 0;
		CStr Type = m_TemplateName;
		// Nine characters is the length of "CWObject_", so a class named CWObject_Model is shown
		// as "Model" when there is no template name.
		if (Type.Len() == 0)
			Type = CStr(MRTC_ClassName()).SubStrFrom(9);
		const CVec3Dfp32 p = m_LinkedPos.GetRow(3);
		*(CStr*)_Msg.m_pData = CStr("%i|%s|%s|%s,%s,%s|%i|", int(m_iObject), Type.Str(), CStr(m_Name).LowerCase().Str(),
			MRTC_FloatToStr(p.x, 0).Str(), MRTC_FloatToStr(p.y, 0).Str(), MRTC_FloatToStr(p.z, 0).Str(),
			int(m_iObjectParent));
		return 1;
	}

	case OBJSYSMSG_SETMODEL:
	{
		if (_Msg.m_Param0 < 0 || _Msg.m_Param0 >= NUMMODELS)
			return 0;
		const CStr Name = MessageText(_Msg);
		m_iModel[_Msg.m_Param0] = int16((Name.Len() && pMapData) ? pMapData->GetResourceIndex_Model(Name.Str()) : 0);
		m_DirtyMask |= CWO_DIRTYMASK_MODEL;
		return 1;
	}

	case OBJSYSMSG_TELEPORTOBJECT:
	{
		const CStr Target = MessageText(_Msg);
		if (Target.Len() == 0 || !m_pWServer)
			return 0;
		const int iTarget = m_pWServer->Object_SelectByName(Target.Str());
		CWObject_CoreData* pTarget = (iTarget >= 0) ? m_pWServer->Object_GetCD(iTarget) : nullptr;
		if (!pTarget)
			return 0;
		// The target's full matrix is used, so the object takes on its orientation as well as its
		// position.
		return m_pWServer->Object_SetPosition_World(m_iObject, pTarget->m_LinkedPos) ? 1 : 0;
	}

	default:
		return 0;
	}
}

// ---------------------------------------------------------------------------------
// Include helpers
// ---------------------------------------------------------------------------------
namespace
{
const CRegistry* KeyOf(const char* _pKey, CRegistry* _pReg, CMapData* _pMapData)
{
	// A null registry or null map data gives null, so the one test in each helper below covers all
	// three ways of having nothing to do.
	return (_pReg && _pMapData) ? _pReg->FindChild(_pKey) : nullptr;
}
} // namespace

void CWObject::IncludeModelFromKey(const char* _pKey, CRegistry* _pReg, CMapData* _pMapData)
{
	// The returned index is dropped; the lookup is made for its effect on the map data alone.
	if (const CRegistry* pKey = KeyOf(_pKey, _pReg, _pMapData))
		_pMapData->GetResourceIndex_Model(pKey->GetThisValue().Str());
}

void CWObject::IncludeSoundFromKey(const char* _pKey, CRegistry* _pReg, CMapData* _pMapData)
{
	if (const CRegistry* pKey = KeyOf(_pKey, _pReg, _pMapData))
		_pMapData->GetResourceIndex_Sound(pKey->GetThisValue().Str());
}

void CWObject::IncludeClassFromKey(const char* _pKey, CRegistry* _pReg, CMapData* _pMapData)
{
	if (const CRegistry* pKey = KeyOf(_pKey, _pReg, _pMapData))
		_pMapData->GetResourceIndex_Class(pKey->GetThisValue().Str());
}

void CWObject::IncludeAnimFromKey(const char* _pKey, CRegistry* _pReg, CMapData* _pMapData)
{
	if (const CRegistry* pKey = KeyOf(_pKey, _pReg, _pMapData))
	{
		CStr Value = pKey->GetThisValue();
		// Only the part before the first colon names the resource: "walk:3" looks up "walk".
		_pMapData->GetResourceIndex_Anim(Value.GetStrSep(":").Str());
	}
}

// ---------------------------------------------------------------------------------
// The default client handlers
// ---------------------------------------------------------------------------------
void CWObject::OnIncludeClass(CMapData*, CWorld_Server*) {}
void CWObject::OnIncludeTemplate(CRegistry*, CMapData*, CWorld_Server*) {}

void CWObject::OnClientCreate(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	// Takes the client's own clock, as OnCreate takes the server's.
	_pObj->m_CreationGameTick = fp32(_pWClient->GetGameTick());
}

void CWObject::OnClientExecute(CWObject_Client*, CWorld_Client*) {}
void CWObject::OnClientRefresh(CWObject_Client*, CWorld_Client*) {}
void CWObject::OnClientPredict(CWObject_Client*, CWorld_Client*, int, int, int) {}
void CWObject::OnClientRender(CWObject_Client*, CWorld_Client*, CXR_Engine*) {}
mint CWObject::OnClientMessage(CWObject_Client*, CWorld_Client*, const CWObject_Message&) { return 0; }
void CWObject::OnClientNetMsg(CWObject_Client*, CWorld_Client*, const CNetMsg&) {}

int CWObject::OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData, int _nBytes)
{
	return CWObject_Client::AddDeltaUpdate(_pObj, _pWClient, _pData, _nBytes);
}

void CWObject::OnClientPrecache(CWObject_Client*, CWorld_Client*, CXR_Engine*) {}
void CWObject::OnClientPrecacheClass(CWorld_Client*, CXR_Engine*) {}

void CWObject::OnClientLoad(CWObject_Client* _pObj, CWorld_Client*, CCFile* _pFile, CMapData*, int)
{
	_pObj->OnClientLoad(_pFile);
}

void CWObject::OnClientSave(CWObject_Client* _pObj, CWorld_Client*, CCFile* _pFile, CMapData*, int)
{
	_pObj->OnClientSave(_pFile);
}

// Tests the line from _p0 to _p1 against each primitive of the object. Without collision info the
// first hit ends the search; with it, all primitives are tried and the nearest hit is kept.
bool CWObject::OnIntersectLine(CWObject_CoreData* _pObj, CWorld_PhysState* _pPhysState, const CVec3Dfp32& _p0,
	const CVec3Dfp32& _p1, int, int _MediumFlags, CCollisionInfo* _pCollisionInfo)
{
	if (!_pObj || !_pPhysState)
		return false;
	const CWO_PhysicsState& State = _pObj->m_PhysState;
	bool bHit = false;
	for (int i = 0; i < State.m_nPrim && i < CWO_PhysicsState::MAXPRIM; i++)
	{
		const CWO_PhysicsPrim& Prim = State.m_Prim[i];
		CMat4Dfp32 Pos = _pObj->m_LinkedPos;
		// The offset is added along the world axes unless the rotation flag is set; then it is
		// first turned by the object's matrix, so that it follows the object's orientation.
		if (State.m_PhysFlags & OBJECT_PHYSFLAGS_OFFSET)
		{
			CVec3Dfp32 Offset = Prim.GetOffset();
			if (State.m_PhysFlags & OBJECT_PHYSFLAGS_ROTATION)
				Offset.MultiplyMatrix3x3(Pos, Offset);
			Pos.SetRow(3, Pos.GetRow(3) + Offset);
		}
		CXR_PhysicsModel* pPhysModel = nullptr;
		// Declared outside the switch because Phys_Init is given its address and the intersection
		// test runs after the switch has ended.
		CXR_AnimStateRec AnimState;
		switch (Prim.m_PrimType)
		{
		case OBJECT_PRIMTYPE_PHYSMODEL:
		{
			CMapData* pMapData = _pPhysState->GetMapData();
			CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(Prim.m_iPhysModel) : nullptr;
			pPhysModel = pModel ? pModel->Phys_GetInterface() : nullptr;
			if (!pPhysModel)
				continue;
			// Ticks since creation times 0.05 give the animation time: 40 ticks become 2.0.
			AnimState = CXR_AnimStateRec((fp32(_pPhysState->GetGameTick()) - _pObj->m_CreationGameTick) * 0.05f,
				_pObj->m_iAnim0, _pObj->m_iAnim1, nullptr, _pObj->m_iObject);
			pPhysModel->Phys_Init(Pos, &AnimState, nullptr);
			break;
		}
		case OBJECT_PRIMTYPE_SPHERE:
			// The sphere and box models belong to the physics state and are reused, so size and
			// position must be set again for each primitive, before its test.
			_pPhysState->m_PhysModel_Sphere.SetRadius(fp32(Prim.m_Dim[0]));
			pPhysModel = &_pPhysState->m_PhysModel_Sphere;
			pPhysModel->Phys_Init(Pos, nullptr, nullptr);
			break;
		case OBJECT_PRIMTYPE_BOX:
			_pPhysState->m_PhysModel_Box.SetDimensions(Prim.GetDim());
			pPhysModel = &_pPhysState->m_PhysModel_Box;
			pPhysModel->Phys_Init(Pos, nullptr, nullptr);
			break;
		// Other types, POINT among them, cannot be hit by a line; the continue moves on to the
		// next primitive.
		default:
			continue;
		}
		CCollisionInfo Local;
		if (!pPhysModel->Phys_IntersectLine(_p0, _p1, _MediumFlags, _pCollisionInfo ? &Local : nullptr))
			continue;
		// With nowhere to store details, one hit answers the question and the remaining primitives
		// need no test.
		if (!_pCollisionInfo)
			return true;
		Local.m_iObject = _pObj->m_iObject;
		// The caller's info may already hold a hit from elsewhere, and it is replaced only by a
		// nearer one. With 0.8 stored and hits at 0.5 and 0.7, the 0.5 is kept.
		if (!_pCollisionInfo->m_bIsValid || (Local.m_bIsValid && Local.m_Distance < _pCollisionInfo->m_Distance))
			*_pCollisionInfo = Local;
		// Set for any hit, even when the caller's stored one was nearer and stays in place.
		bHit = true;
	}
	return bHit;
}

int CWObject::OnPhysicsEvent(CWObject_CoreData*, CWObject_CoreData*, CWorld_PhysState*, int _Event, fp32, fp32,
	void* _pData, CCollisionInfo*)
{
	// For event 0 the data must point to a matrix, which is reset to the unit matrix. Other
	// events, or null data, change nothing.
	if (_Event == 0 && _pData)
		((CMat4Dfp32*)_pData)->Unit();
	return 0;
}
