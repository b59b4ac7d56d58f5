// The explosion's keys, its shockwave and light words at creation, and the camera
// shake that reaches players within its range (or physics objects in a small cube).
#include "WObj_Explosion.h"
#include "WObj_WeaponsUtil.h"

#include "Server/WServer.h"
#include "WRPGCore.h"

#include "Misc/MRegistry.h"

#include <cmath>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Explosion, CWObject_Damage);

CWObject_Explosion::CWObject_Explosion() : m_CameraShake{0.0f, 0.0f, 0.0f, 0.0f}, m_LightRadius(0.0f), m_LightColor(0), m_WallMark(0)
{
}

void CWObject_Explosion::OnCreate()
{
	CWObject_Damage::OnCreate();
	m_CameraShake = CExplosionShake{0.0f, 0.0f, 0.0f, 0.0f};
}

void CWObject_Explosion::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "CAMERASHAKE")
	{
		// The list order is range, magnitude, duration, speed. A short list leaves the remaining
		// fields as they were: "200,5" sets only range and magnitude.
		fp32* lpFields[4] = {&m_CameraShake.m_Range, &m_CameraShake.m_Magnitude, &m_CameraShake.m_Duration,
			&m_CameraShake.m_Speed};
		CStr Text = Value;
		for (int i = 0; i < 4 && Text.Len(); i++)
			*lpFields[i] = fp32(Text.GetStrSep(",").Val_fp8());
	}
	else if (Name == "CAMERASHAKE_RANGE")
		m_CameraShake.m_Range = fp32(Value.Val_fp8());
	else if (Name == "CAMERASHAKE_MAGNITUDE")
		m_CameraShake.m_Magnitude = fp32(Value.Val_fp8());
	else if (Name == "CAMERASHAKE_DURATION")
		m_CameraShake.m_Duration = fp32(Value.Val_fp8());
	else if (Name == "CAMERASHAKE_SPEED")
		m_CameraShake.m_Speed = fp32(Value.Val_fp8());
	else if (Name == "RADIUS")
		m_LightRadius = fp32(Value.Val_fp8());
	else if (Name == "LIGHTCOLOR")
		m_LightColor = uint32(CPixel32::ParseColor(Value));
	else if (Name == "WALLMARK")
		m_WallMark = WObj_TruncToInt(Value.Val_fp8());
	else if (Name == "SHOCKWAVE_RANGE")
		m_Shockwave.m_Range = fp32(Value.Val_fp8());
	else if (Name == "SHOCKWAVE_FORCE")
		m_Shockwave.m_Force = fp32(Value.Val_fp8());
	else if (Name == "SHOCKWAVE_DAMAGE")
		m_Shockwave.m_Damage.m_Damage = WObj_TruncToInt(Value.Val_fp8());
	else if (Name == "SHOCKWAVE_DAMAGETYPE")
		m_Shockwave.m_Damage.m_DamageType = Value.TranslateFlags(g_lpDamageTypeNames);
	else
		CWObject_Damage::OnEvalKey(_pKey);
}

// Calls CWObject directly, so steps of the classes in between do not run here.
void CWObject_Explosion::OnFinishEvalKeys() { CWObject::OnFinishEvalKeys(); }

// Packs the scaled radius into the low 16 bits and the wall mark into the high 16. A radius of 2
// gives 510, or 0x1FE, and with mark 3 the word is 0x301FE. Radii up to 257 fit, since 257 times
// 255 is 65535; above that the high bits are cut off.
int32 CWObject_Explosion::PackLight(fp32 _Radius, int32 _WallMark)
{
	// A radius from outside data is range-checked before it is made an integer.
	const fp64 Scaled = fp64(_Radius) * 255.0;
	// Infinity and NaN become 0, and the clamp keeps the value within int32, since converting a
	// larger floating-point number is undefined.
	const int32 r = std::isfinite(Scaled) ? WObj_TruncToInt(std::max(-2147483648.0, std::min(2147483647.0, Scaled))) : 0;
	return int32((uint32(r) & 0xFFFF) | (uint32(_WallMark) << 16));
}

void CWObject_Explosion::OnInitInstance_Args(const mint* _pArgs, int _nArgs)
{
	CWObject_Damage::OnInitInstance_Args(_pArgs, _nArgs);
	m_Data[4] = PackLight(m_LightRadius, m_WallMark);
	// The colour is stored with all bits inverted, so the default of 0 is held as -1.
	m_Data[5] = int32(~m_LightColor);
	m_DirtyMask |= CWO_DIRTYMASK_DATA;

	// The explosion always excludes itself from its shockwave, plus up to two objects from the
	// record, which is why three places are enough. A zero in the first record entry ends the
	// list, so the second is then ignored. The camera shake does not use this list.
	int16 liExclude[3] = {int16(m_iObject), 0, 0};
	int nExclude = 1;
	if (const CSpawnParams* pParams = Weapons_SpawnParams(_pArgs, _nArgs))
		if (pParams->m_liExcludeObjects[0])
		{
			liExclude[nExclude++] = pParams->m_liExcludeObjects[0];
			if (pParams->m_liExcludeObjects[1])
				liExclude[nExclude++] = pParams->m_liExcludeObjects[1];
		}
	if (!m_pWServer)
		return;
	if (m_Shockwave.IsValid())
		m_Shockwave.Send(m_LinkedPos.GetRow(3), liExclude, nExclude, m_iOwner, m_pWServer);
	SendCameraShake(m_pWServer, m_CameraShake, m_LinkedPos.GetRow(3), m_iOwner);
}

void CWObject_Explosion::SendCameraShake(CWorld_Server* _pWServer, const CExplosionShake& _Shake,
	const CVec3Dfp32& _Center, int _iOwner)
{
	if (!_pWServer || !_Shake.IsValid())
		return;
	// The message needs a writable pointer, so a copy is sent. It lives on this stack frame, so
	// receivers must not keep the pointer.
	CExplosionShake Record = _Shake;
	CWObject_Message Msg(OBJMSG_CHAR_SHAKECAMERA, 1, 0, int16(_iOwner));
	Msg.m_VecParam0 = _Center;
	Msg.m_pData = &Record;
	Msg.m_DataSize = int32(sizeof(Record));
	const fp32 r = _Shake.m_Range;
	// Large ranges test each player by distance and skip the spatial search. Comparing squares
	// avoids a root, and a player exactly at the range is included.
	if (r > fp32(EXPLOSION_SHAKE_PLAYERRANGE))
	{
		for (int i = 0; i < _pWServer->Player_GetNum(); i++)
		{
			const int iObj = _pWServer->Player_GetObjectIndex(i);
			CWObject* pObj = _pWServer->Object_Get(iObj);
			if (pObj && (pObj->m_LinkedPos.GetRow(3) - _Center).LengthSqr() <= r * r)
				_pWServer->Message_SendToObject(Msg, iObj);
		}
		return;
	}
	// Small ranges select physics objects by box, not by sphere: with a range of 10, a corner lies
	// about 17.3 from the centre. Sel must stay alive until the send is done, as both calls use
	// its index.
	CWS_SelectionScope Sel(_pWServer);
	_pWServer->Selection_AddBoundBox(Sel.m_iSel, OBJECT_FLAGS_PHYSOBJECT, _Center - CVec3Dfp32(r, r, r),
		_Center + CVec3Dfp32(r, r, r));
	_pWServer->Message_SendToSelection(Msg, Sel.m_iSel);
}

void CWObject_Explosion::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	const fp32 Time = GetRenderTime(_pObj, _pWClient);
	CMat4Dfp32 Mat;
	// Nothing is drawn in a frame for which no render matrix can be obtained, such as when a
	// needed parent gives none.
	if (!GetRenderMatrix(_pObj, _pWClient, Mat, GetFrameFraction(_pWClient)))
		return;
	RenderModelsDefault(_pObj, _pWClient, _pEngine, Mat, Time);
}
