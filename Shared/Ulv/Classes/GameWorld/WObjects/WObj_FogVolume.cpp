// Fog volumes and flare points: the custom models "FOGVOLUME" and "FLARE" with their
// settings packed into the replicated animation numbers.
#include "WObj_System.h"

#include "Client/WClient.h"
#include "WMapData.h"

#include "MFile.h"
#include "Misc/MRegistry.h"
#include "Raster/MImage.h"
#include "XRAnimState.h"
#include "XREngine.h"

// Turns map keys into two 16-bit animation numbers that are handed to a model on the client. The
// fog volume keeps radius, thickness and colour at full precision while its keys arrive and packs
// them together in OnFinishEvalKeys; the flare packs each key as it comes and has no finishing
// step. When the fog is drawn, the client copy's packed numbers, model index and creation tick are
// enough, so the full-precision members are not needed there.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_FogVolume, CWObject);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Flare, CWObject);

// ---------------------------------------------------------------------------------
// CWObject_FogVolume
// ---------------------------------------------------------------------------------
CWObject_FogVolume::CWObject_FogVolume() : m_Radius(256.0f), m_Thickness(0.5f), m_Color(0x7F808080u) {}

int16 CWObject_FogVolume::PackSize(fp32 _Radius, fp32 _Thickness)
{
	// The low byte holds the radius in steps of 16, the high byte the thickness in steps of 1/16.
	// The thickness is negated on the next line and then subtracted, so it ends up added: radius
	// 256 and thickness 0.5 give 16 and -8 * 256, hence 16 + 2048 = 0x0810. From a radius of 4096
	// on, the low part carries into the thickness byte.
	const uint32 Low = uint32(WObj_TruncToInt(_Radius) >> 4);
	const uint32 High = uint32(WObj_TruncToInt(fp64(_Thickness) * -16.0)) * 256u;
	return int16(uint16(Low - High));
}

void CWObject_FogVolume::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "RADIUS")
		m_Radius = fp32(Value.Val_fp8());
	else if (Name == "COLOR")
		m_Color = uint32(CPixel32::ParseColor(Value));
	else if (Name == "THICKNESS")
		m_Thickness = fp32(Value.Val_int());
	else
		CWObject::OnEvalKey(_pKey);
}

void CWObject_FogVolume::OnCreate()
{
	CMapData* pMapData = GetMapData();
	SetModel(0, pMapData ? pMapData->GetResourceIndex_Model("FOGVOLUME") : 0);
}

void CWObject_FogVolume::OnFinishEvalKeys()
{
	// Radius and thickness share one number, so packing waits until all keys are read. Code that
	// changes the members later must pack again before clients can see it.
	m_iAnim0 = PackSize(m_Radius, m_Thickness);
	m_iAnim1 = int16(CImage::ConvToRGBA4444(CPixel32(m_Color)));
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
}

void CWObject_FogVolume::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	// The values carry no tags: OnLoad has to read the same types in the same order, after the
	// base's part.
	CWObject::OnSave(_pFile, _pMapData, _Flags);
	_pFile->WriteLE(m_Radius);
	_pFile->WriteLE(m_Thickness);
	_pFile->WriteLE(m_Color);
}

void CWObject_FogVolume::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject::OnLoad(_pFile, _pMapData, _Flags);
	_pFile->ReadLE(m_Radius);
	_pFile->ReadLE(m_Thickness);
	_pFile->ReadLE(m_Color);
}

void CWObject_FogVolume::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	CMapData* pMapData = _pWClient->GetMapData();
	CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(_pObj->m_iModel[0]) : nullptr;
	if (!pModel)
		return;
	// The fog model's time runs in ticks.
	const fp32 Ticks = fp32(_pWClient->GetGameTick()) - _pObj->m_CreationGameTick;
	CXR_AnimStateRec State(Ticks, _pObj->m_iAnim0, _pObj->m_iAnim1, nullptr, _pObj->m_iObject);
	_pEngine->Render_AddModel(pModel, _pObj->m_LinkedPos, &State, XR_MODEL_STANDARD);
}

// ---------------------------------------------------------------------------------
// CWObject_Flare
// ---------------------------------------------------------------------------------
CWObject_Flare::CWObject_Flare()
{
	m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
	// Packed here already, so a flare without a COLOR key still has a grey to show.
	m_iAnim0 = int16(CImage::ConvToRGBA4444(CPixel32(0xFF808080u)));
	m_iAnim1 = 0;
}

void CWObject_Flare::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "COLOR")
	{
		m_iAnim0 = int16(CImage::ConvToRGBA4444(CPixel32::ParseColor(_pKey->GetThisValue())));
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	}
	else if (Name == "FLARETYPE")
	{
		m_iAnim1 = int16(_pKey->GetThisValue().Val_int());
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	}
	else
		CWObject::OnEvalKey(_pKey);
}

void CWObject_Flare::OnCreate()
{
	CMapData* pMapData = GetMapData();
	SetModel(0, pMapData ? pMapData->GetResourceIndex_Model("FLARE") : 0);
}

// Flares of a map are drawn by the lights that carry them, never by the point itself.
void CWObject_Flare::OnClientRender(CWObject_Client*, CWorld_Client*, CXR_Engine*) {}
