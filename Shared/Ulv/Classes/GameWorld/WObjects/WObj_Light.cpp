// Light objects: the light keys packed into the replicated data words and client
// flags, the lens flare every kind draws with its first model, the static light that
// only carries a flare, the drifting light and the dynamic light.
#include "WObj_System.h"

#include "Client/WClientClass.h"
#include "Server/WServer.h"
#include "WMapData.h"

#include "MFile.h"
#include "Misc/MRegistry.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRLight.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Packs light settings into words that travel from server to client and draws lights from those
// words. OnEvalKey gathers the keys, OnFinishEvalKeys packs the result into m_Data and the upper
// half of m_ClientFlags, and on the client ReadClientLight unpacks them before anything is drawn.
// The three render methods differ in the matrix they pass on: the linked position, a drifting one,
// or one interpolated between two positions. All of them end in RenderLightModels, which hands
// slot 0 to RenderFlare when the flare flag is set. Packing and unpacking must change together.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Light, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Light2, CWObject_Light);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_DynamicLight2, CWObject_Light);

namespace
{
enum
{
	FLARESIZE_UNSET = 0xFFFF, // the second flare size before LIGHT_FLARESIZE2
};

// A colour channel (256 full) as the byte clients read (64 full), within 0..255.
uint32 PackChannel(fp32 _v) { return uint32(std::clamp(WObj_TruncToInt(fp64(_v) * 0.25), 0, 255)); }

// Truncates before clamping, so 40000.7 becomes 32767 instead of wrapping to a negative number.
int16 ClampInt16(fp64 _v) { return int16(std::clamp(WObj_TruncToInt(_v), -32768, 32767)); }

// Index 0 means no model, so callers must be ready for a null result.
CXR_Model* ModelOf(CWorld_Client* _pWClient, int _iModel)
{
	CMapData* pMapData = _pWClient->GetMapData();
	return (pMapData && _iModel > 0) ? pMapData->GetResource_Model(_iModel) : nullptr;
}

// The camera of the view being built: the engine's current view context, else the
// client's last render camera.
CVec3Dfp32 ViewCamera(CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	if (CXR_ViewContext* pVC = _pEngine->GetVC())
		return pVC->GetCamera().GetRow(3);
	if (CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient))
		return pCore->Render_GetLastCamera().GetRow(3);
	return CVec3Dfp32(0.0f, 0.0f, 0.0f);
}
} // namespace

// ---------------------------------------------------------------------------------
// CWObject_Light: server side
// ---------------------------------------------------------------------------------
CWObject_Light::CWObject_Light() : m_iLight(0), m_Range(512.0f), m_LightFlags(0), m_LightType(0)
{
	// Full brightness, as the colour keys multiply into these values rather than replace them.
	m_Color[0] = m_Color[1] = m_Color[2] = 256.0f;
	m_Data[3] = 0;
	// Two 16-bit flare sizes share this word: the low half is 0x00C0 = 192, and the high half
	// holds FLARESIZE_UNSET until a key fills it.
	m_Data[4] = int32(0xFFFF00C0);
	m_Data[5] = 1000;
	m_Data[6] = 8;
	m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
}

// Keys may come in any order, because the light words that combine several keys are packed later,
// in OnFinishEvalKeys. The flag keys only add bits: a later zero does not take one away.
void CWObject_Light::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "LIGHT_ID")
	{
		m_iLight = Value.Val_int();
		m_iAnim0 = int16(m_iLight);
	}
	else if (Name == "LIGHT" || Name == "LIGHT_COLOR")
	{
		CVec3Dfp32 c(0.0f, 0.0f, 0.0f);
		c.ParseColor(Value, Name == "LIGHT_COLOR");
		// LIGHT counts 256 as full and LIGHT_COLOR counts 1 as full. A LIGHT channel of 128 turns
		// 256 into 128, and a second such key would halve it again to 64.
		const fp32 Scale = (Name == "LIGHT") ? 1.0f / 256.0f : 1.0f;
		for (int i = 0; i < 3; i++)
			m_Color[i] *= c.k[i] * Scale;
	}
	else if (Name == "LIGHT_RANGE")
	{
		m_Range = fp32(Value.Val_fp8());
		m_iAnim1 = ClampInt16(m_Range);
	}
	else if (Name == "LIGHT_TYPE")
		m_LightType = uint16(Value.Val_int());
	else if (Name == "LIGHT_FLAGS")
		m_LightFlags |= uint16(Value.Val_int());
	else if (Name == "LIGHT_FLARE")
	{
		// The flare's brightness, which RenderFlare scales by the viewing angle.
		m_Data[3] = Value.Val_int();
		if (m_Data[3])
			m_LightFlags |= CWO_LIGHT_FLAGS_FLARE;
	}
	else if (Name == "LIGHT_FLAREDIRECTIONAL")
	{
		if (Value.Val_int())
			m_LightFlags |= CWO_LIGHT_FLAGS_FLAREDIRECTIONAL;
	}
	else if (Name == "LIGHT_FLAREABSOLUTE")
	{
		if (Value.Val_int())
			m_LightFlags |= CWO_LIGHT_FLAGS_FLAREABSOLUTE;
	}
	else if (Name == "LIGHT_FLARESIZE")
		m_Data[4] = int32((uint32(m_Data[4]) & 0xFFFF0000u) | (uint32(Value.Val_int()) & 0xFFFFu));
	else if (Name == "LIGHT_FLARESIZE2")
		m_Data[4] = int32((uint32(m_Data[4]) & 0xFFFFu) | (uint32(Value.Val_int()) << 16));
	else if (Name == "LIGHT_FLARERANGE")
		m_Data[5] = Value.Val_int();
	else if (Name == "LIGHT_FLAREDEPTHOFFSET")
		m_Data[6] = Value.Val_int();
	else if (Name == "LIGHT_DIRECTION")
	{
		CVec3Dfp32 d(0.0f, 0.0f, 0.0f);
		d.ParseString(Value);
		d.Normalize();
		// A zero direction names no axis: the object keeps its matrix.
		if (d.LengthSqr() == 0.0f || !m_pWServer)
			return;
		// The helper axis must not be parallel to d, or the cross product below vanishes. With d.x
		// zero, d cannot lie along x; otherwise it cannot lie along y.
		const CVec3Dfp32 h = (d.x == 0.0f) ? CVec3Dfp32(1.0f, 0.0f, 0.0f) : CVec3Dfp32(0.0f, 1.0f, 0.0f);
		CVec3Dfp32 z, y;
		d.CrossProduct(h, z);
		z.Normalize();
		// Needs no normalizing, since z and d are perpendicular unit vectors. For d = (1, 0, 0)
		// the helper is y, z becomes (0, 0, 1) and y becomes (0, 1, 0).
		z.CrossProduct(d, y);
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(0, d);
		Mat.SetRow(1, y);
		Mat.SetRow(2, z);
		// Only the rotation changes; the object stays where it is linked now.
		Mat.SetRow(3, m_LinkedPos.GetRow(3));
		m_pWServer->Object_SetPosition_2(m_iObject, Mat, true);
	}
	else if (Name == "LIGHT_DONTEVALTHISAGAIN" || Name == "LIGHT_TRACELEN" || Name == "LIGHT_POWER")
		return;
	else
		CWObject_Model::OnEvalKey(_pKey);
}

// Does not call the base class; the light's defaults are set in the constructor.
void CWObject_Light::OnCreate() {}

void CWObject_Light::OnFinishEvalKeys()
{
	// Goes straight to CWObject, so an OnFinishEvalKeys in CWObject_Model would not run for
	// lights.
	CWObject::OnFinishEvalKeys();
	if (m_LightType != 0)
		m_ClientFlags |= CWO_CLIENTFLAGS_LINKINFINITE;
	// An untouched colour of 256 packs to 64 per channel, giving 0xFF404040. Values from 1020
	// upwards saturate at 255.
	m_Data[0] = int32(0xFF000000u | (PackChannel(m_Color[0]) << 16) | (PackChannel(m_Color[1]) << 8) | PackChannel(m_Color[2]));
	// 32-bit arithmetic, as the packed word is read back by shifts; the type keeps to
	// its byte, so that a type above 255 cannot change the range clients read.
	m_Data[1] = int32(uint32(WObj_TruncToInt(m_Range)) * 65536u + (uint32(m_LightType) & 0xFFu) * 256u +
		(uint32(m_iLight) & 0xFFu));
	// Without a second size the first is copied into both halves: 0x00C0 * 0x10001 = 0x00C000C0. A
	// second size given as 65535 counts as unset too.
	if ((uint32(m_Data[4]) >> 16) == FLARESIZE_UNSET)
		m_Data[4] = int32((uint32(m_Data[4]) & 0xFFFFu) * 0x10001u);
	// ReadClientLight takes the light flags back with a shift by 16, so any other client flag in
	// the upper half would be read as a light flag.
	m_ClientFlags |= uint32(m_LightFlags) << 16;
	m_DirtyMask |= CWO_DIRTYMASK_DATA;
	if (m_iModel[0] == 0 && (m_LightFlags & CWO_LIGHT_FLAGS_FLARE))
	{
		CMapData* pMapData = GetMapData();
		SetModel(0, pMapData ? pMapData->GetResourceIndex_Model("FLARE") : 0);
	}
	if (!Light_NeedsClient())
		m_ClientFlags |= CWO_CLIENTFLAGS_NOUPDATE;
	// Stays last in this method, as the object may be gone from the world afterwards.
	if (Light_IsStatic() && !(m_LightFlags & CWO_LIGHT_FLAGS_FLARE) && m_pWServer)
		m_pWServer->Object_Destroy(m_iObject);
}

void CWObject_Light::OnRefresh() { m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH; }

// OnLoad must read these fields in the same order and with the same widths.
void CWObject_Light::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnSave(_pFile, _pMapData, _Flags);
	_pFile->WriteLE(m_iLight);
	_pFile->WriteLE(m_Color[0]);
	_pFile->WriteLE(m_Color[1]);
	_pFile->WriteLE(m_Color[2]);
	_pFile->WriteLE(m_Range);
	_pFile->WriteLE(int16(m_LightFlags));
	_pFile->WriteLE(int16(m_LightType));
}

void CWObject_Light::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnLoad(_pFile, _pMapData, _Flags);
	int16 Flags = 0, Type = 0;
	_pFile->ReadLE(m_iLight);
	_pFile->ReadLE(m_Color[0]);
	_pFile->ReadLE(m_Color[1]);
	_pFile->ReadLE(m_Color[2]);
	_pFile->ReadLE(m_Range);
	_pFile->ReadLE(Flags);
	_pFile->ReadLE(Type);
	// Flags and type pass through the file as int16; the cast restores values with the top bit
	// set, such as 0x8000.
	m_LightFlags = uint16(Flags);
	m_LightType = uint16(Type);
}

void CWObject_Light2::OnFinishEvalKeys()
{
	CWObject_Light::OnFinishEvalKeys();
	// Must follow the base call, which can set this bit.
	m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_NOUPDATE);
}

// ---------------------------------------------------------------------------------
// Client side
// ---------------------------------------------------------------------------------
void CWObject_Light::ReadClientLight(CWObject_Client* _pObj, CWorld_Client* _pWClient, CClientLight& _Light)
{
	const uint32 c = uint32(_pObj->m_Data[0]);
	// Undoes the packing by four: a full channel of 64 gives 64 * 4 / 255, about 1.004, so full
	// colour is close to 1.
	_Light.m_Color = CVec3Dfp32(fp32((c >> 16) & 0xFF), fp32((c >> 8) & 0xFF), fp32(c & 0xFF)) * (4.0f / 255.0f);
	_Light.m_Flags = int(_pObj->m_ClientFlags >> 16);
	// The signed shift keeps the sign of the range, while the type below is masked to its own
	// byte. The word 0x02000105 gives range 512 and type 1.
	_Light.m_Range = fp32(_pObj->m_Data[1] >> 16);
	_Light.m_Type = int((uint32(_pObj->m_Data[1]) >> 8) & 0xFF);
	_Light.m_TickFrac = _pWClient->GetRenderTime() * 20.0f;
}

void CWObject_Light::RenderFlare(CWObject_Client* _pObj, CXR_Engine* _pEngine, CXR_Model* _pModel, const CMat4Dfp32& _Mat,
	const CVec3Dfp32& _Camera, const CClientLight& _Light)
{
	const CVec3Dfp32 ToCamera = _Camera - _Mat.GetRow(3);
	const fp32 d = ToCamera.Length();
	// Without the directional flag q equals d, so Facing is 1 and the flare has full brightness
	// from every side.
	fp32 q = d;
	if (_Light.m_Flags & CWO_LIGHT_FLAGS_FLAREDIRECTIONAL)
	{
		// Distance along the light's forward axis, row 0; a negative value means the camera is
		// behind the light.
		q = ToCamera.Dot(_Mat.GetRow(0));
		if (q < 0.0f)
			return;
	}
	if (d > fp32(_pObj->m_Data[5]))
		return;
	// Shrinks with distance: size 192 seen from 384 units gives 192 / 384 * 64 = 32. The floor of
	// 1 prevents division by zero.
	const fp32 Size = fp32(uint32(_pObj->m_Data[4]) & 0xFFFFu) / std::max(d, 1.0f) * 64.0f;
	// A camera on the light itself sees it head-on.
	const fp32 Facing = (d > 0.0f) ? q / d : 1.0f;
	// Facing is the cosine of the angle to the axis, and the curve fades slowly near the front. At
	// 0.5 it yields 0.75, so a brightness of 200 becomes 150.
	const fp32 i = (1.0f - (1.0f - Facing) * (1.0f - Facing)) * fp32(_pObj->m_Data[3]);
	uint32 Color;
	if (_Light.m_Flags & CWO_LIGHT_FLAGS_FLAREABSOLUTE)
	{
		const uint32 g = uint32(std::clamp(WObj_TruncToInt(i), 0, 255));
		// The multiplication copies one grey byte into all three channels: 150 gives 0xFF969696.
		Color = 0xFF000000u + g * 0x10101u;
	}
	else
	{
		uint32 Ch[3];
		for (int k = 0; k < 3; k++)
			Ch[k] = uint32(std::clamp(WObj_TruncToInt(fp64(i) * _Light.m_Color.k[k]), 0, 255));
		Color = 0xFF000000u | (Ch[0] << 16) | (Ch[1] << 8) | Ch[2];
	}
	// The flare's size and range travel in the two animation words, its colour and depth offset in
	// the state's data words.
	CXR_AnimStateRec State(0.0f, ClampInt16(Size), ClampInt16(_pObj->m_Data[5]), nullptr, _pObj->m_iObject);
	State.m_Data[0] = int32(Color);
	State.m_Data[1] = _pObj->m_Data[6];
	_pEngine->Render_AddModel(_pModel, _Mat, &State, XR_MODEL_STANDARD);
}

void CWObject_Light::RenderLightModels(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine,
	const CMat4Dfp32& _Mat, const CClientLight& _Light)
{
	const fp32 Ticks = fp32(_pWClient->GetGameTick()) - _pObj->m_CreationGameTick;
	// Ticks are a twentieth of a second, so 40 ticks and a fraction of 0.5 give 2.025 seconds.
	CXR_AnimStateRec State((Ticks + _Light.m_TickFrac) * 0.05f, _pObj->m_iAnim0, _pObj->m_iAnim1, nullptr,
		_pObj->m_iObject);
	for (int iSlot = 0; iSlot < NUMMODELS; iSlot++)
	{
		CXR_Model* pModel = ModelOf(_pWClient, _pObj->m_iModel[iSlot]);
		if (!pModel)
			continue;
		if (iSlot == 0 && (_Light.m_Flags & CWO_LIGHT_FLAGS_FLARE))
			RenderFlare(_pObj, _pEngine, pModel, _Mat, ViewCamera(_pWClient, _pEngine), _Light);
		else
			_pEngine->Render_AddModel(pModel, _Mat, &State, XR_MODEL_STANDARD);
	}
}

void CWObject_Light::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	CClientLight Light;
	ReadClientLight(_pObj, _pWClient, Light);
	RenderLightModels(_pObj, _pWClient, _pEngine, _pObj->m_LinkedPos, Light);
}

fp32 CWObject_Light::DriftTime(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	const fp32 Ticks = fp32(_pWClient->GetGameTick()) - _pObj->m_CreationGameTick;
	// The object index shifts the phase by 13 seconds per object, so that lights created together
	// do not drift in step.
	return (Ticks + _pWClient->GetRenderTime() * 20.0f) * 0.05f + fp32(_pObj->m_iObject) * 13.0f;
}

CMat4Dfp32 CWObject_Light::DriftMatrix(const CMat4Dfp32& _LinkedPos, fp32 _T)
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.M_x_RotX(0.1f * _T);
	Mat.M_x_RotY(0.05f * _T);
	Mat.M_x_RotZ(0.13f * _T);
	const fp64 a = 2.0 * M_PI * fp64(_T);
	const CVec3Dfp32 Drift(fp32(std::sin(a * 0.25)), fp32(std::sin(a * 0.13)), fp32(std::sin(a * 0.15)));
	// Replaces the translation, keeping the light within 16 units of its linked position on each
	// axis. The linked rotation plays no part.
	Mat.SetRow(3, _LinkedPos.GetRow(3) + Drift * 16.0f);
	return Mat;
}

void CWObject_Light2::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	CClientLight Light;
	ReadClientLight(_pObj, _pWClient, Light);
	const fp32 T = DriftTime(_pObj, _pWClient);
	const CMat4Dfp32 Mat = DriftMatrix(_pObj->m_LinkedPos, T);
	CXR_Light RenderLight(Mat.GetRow(3), Light.m_Color, Light.m_Range, Light.m_Flags, Light.m_Type);
	// The light record keeps its owner's index and phase time in its two free words.
	RenderLight.m_Reserved[0] = uint32(_pObj->m_iObject);
	// Copies the bits of the float, as an assignment would convert T to a whole number.
	memcpy(&RenderLight.m_Reserved[1], &T, sizeof(T));
	_pEngine->Render_AddVisibleLight(&RenderLight);
	RenderLightModels(_pObj, _pWClient, _pEngine, Mat, Light);
}

void CWObject_DynamicLight2::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	CClientLight Light;
	ReadClientLight(_pObj, _pWClient, Light);
	CMat4Dfp32 Mat;
	// The light and its models share this matrix, so they stay together between ticks.
	CWorld_ClientCore::Interpolate2(_pObj->m_LastPos, _pObj->m_LinkedPos, Mat, Light.m_TickFrac);
	// Other types add no light here, but their models and flare are still drawn.
	if (Light.m_Type == 0)
		_pEngine->Render_AddLight(Mat.GetRow(3), Light.m_Color, Light.m_Range, Light.m_Flags, 0, 0);
	RenderLightModels(_pObj, _pWClient, _pEngine, Mat, Light);
}
