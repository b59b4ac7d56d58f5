// Decorations placed by the map: the wall mark, grass, torches and flames, sparkles, a
// plain dynamic light and the coloured flare that wanders on a sine path. Nearly all
// of it is fixed model choices, a few keys and a client render handler.
#include "WObj_Misc.h"
#include "WObj_MiscSupport.h"

#include "Client/WClient.h"
#include "Server/WServer.h"

#include "MFile.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Raster/MImage.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRSurfaceContext.h"
#include "XRWallmark.h"

#include <algorithm>
#include <cmath>

using namespace NWObjMisc;

// Gives each map decoration its server setup and, where it needs one, its own client behaviour. On
// the server OnCreate picks the models and OnEvalKey turns map keys into object fields; the client
// handlers work from the copy of those fields in CWObject_Client. The animation words double as
// cargo: the wall mark carries a surface index, a size and flags in them, and the flare a packed
// colour, so changes to them set CWO_DIRTYMASK_ANIM. The wall mark acts once in its client
// refresh, while grass, the plain light and the flare submit their model or light on each render
// call.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Wallmark, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Grass, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Light_Flame, CWObject_Light);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Light_WallTorch, CWObject_Light);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Light_WallTorch3, CWObject_Light);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Light_WallTorch5, CWObject_Light);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Torch5, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Sparkles1, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_DynamicLight, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_SineFlare, CWObject_Model);

namespace
{
const char* const g_pTorchFire = "PARTICLES_TORCHFIRE";

// A random start of the animation, so that torches and flames do not flicker in step.
void RandomAnimStart(CWObject* _pObj)
{
	// The start lies up to 100 ticks into the animation. Without a server world there is no clock
	// to set it against, and the object keeps the start it has.
	const fp32 Ticks = RandFraction() * 100.0f;
	if (_pObj->m_pWServer)
		_pObj->SetAnimTick(_pObj->m_pWServer, Ticks);
}

// Reads _n 32-bit words; a stream that ends inside them throws.
template <class T>
void ReadTail(CCFile* _pFile, T* _pOut, int _n, const char* _pWhat)
{
	for (int i = 0; i < _n; i++)
	{
		// Checked before each word, so nothing is read past the end: with 6 bytes left the first
		// word is read and the second, with 2 left, throws. Words already read stay in _pOut,
		// which is why the callers pass locals and not members. T has to be a 32-bit type.
		if (_pFile->Length() - _pFile->Pos() < 4)
			ThrowError_static(_pWhat, "Invalid saved record: the stream ends inside it.");
		_pFile->ReadLE(_pOut[i]);
	}
}
} // namespace

// ---------------------------------------------------------------------------------
// CWObject_Wallmark
// ---------------------------------------------------------------------------------
CWObject_Wallmark::CWObject_Wallmark() : m_bWaiting(false) {}

void CWObject_Wallmark::OnCreate()
{
	CWObject_Model::OnCreate();
	m_bWaiting = false;
	m_iAnim0 = 0;
	// The mark starts with the place flag set, so the first client refresh puts it on the wall
	// unless a WAITSPAWN key takes the flag away.
	m_iAnim1 = WALLMARK_PLACENOW;
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
}

void CWObject_Wallmark::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "WMSURFACE")
	{
		CMapData* pMapData = GetMapData();
		m_iAnim0 = int16(pMapData ? pMapData->GetResourceIndex_Surface(Value.Str()) : 0);
	}
	else if (Name == "WMSIZE")
	{
		// The mask keeps a large size from reaching the flags that share this word. The value is
		// ORed in, so flags set by other keys survive in whatever order the keys arrive.
		m_iAnim1 = int16(uint16(m_iAnim1) | (uint32(Value.Val_int()) & WALLMARK_SIZEMASK));
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	}
	else if (Name == "WAITSPAWN")
	{
		m_bWaiting = Value.Val_int() != 0;
		// With the flag gone the client refresh returns early. A waiting mark therefore stays
		// unplaced until OnMessage receives an impulse and sets the flag again.
		m_iAnim1 = int16(uint16(m_iAnim1) & ~uint32(WALLMARK_PLACENOW));
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	}
	else if (Name == "SPAWNONCE")
	{
		if (Value.Val_int() != 0)
			m_iAnim1 = int16(uint16(m_iAnim1) | WALLMARK_ONCE);
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	}
	else
		CWObject_Model::OnEvalKey(_pKey);
}

mint CWObject_Wallmark::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJMSG_IMPULSE)
		return CWObject_Model::OnMessage(_Msg);
	// A mark that is not waiting keeps its flags as they are, yet the impulse still counts as
	// handled and returns 1. Other messages go to the base class.
	if (m_bWaiting)
		m_iAnim1 = int16(uint16(m_iAnim1) | WALLMARK_PLACENOW);
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	return 1;
}

void CWObject_Wallmark::OnRefresh() {}

void CWObject_Wallmark::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	if (!(uint16(_pObj->m_iAnim1) & WALLMARK_PLACENOW))
		return;
	// Cleared in the client's copy before the work starts, so that later refreshes return at the
	// test above instead of stacking another mark on the same spot.
	_pObj->m_iAnim1 = int16(uint16(_pObj->m_iAnim1) & ~uint32(WALLMARK_PLACENOW));

	CMapData* pMapData = _pWClient->GetMapData();
	CXR_SurfaceContext* pSC = dynamic_cast<CXR_SurfaceContext*>(
		MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.SURFACECONTEXT").Get());
	const CStr Surface = pMapData ? pMapData->GetResourceName(_pObj->m_iAnim0) : CStr();
	// Without a surface context, map data or a surface name the ID falls back to 0, and the mark
	// is still created with it.
	const int SurfaceID = (pSC && Surface.Len()) ? pSC->GetSurfaceID(Surface.Str()) : 0;

	// The mark faces back along the object's forward axis.
	CVec3Dfp32 z = -_pObj->m_Pos.GetRow(0);
	// The axes are built from two rows of the object's matrix. For an unrotated object z is
	// (-1,0,0), x is (0,1,0) and y lies along the third axis. The cross product that gives y has
	// unit length only if its inputs are unit and perpendicular, hence the Normalize; x needs
	// none, because y and z are both by then.
	z.Normalize();
	CVec3Dfp32 y;
	_pObj->m_Pos.GetRow(1).CrossProduct(z, y);
	y.Normalize();
	y = -y;
	CVec3Dfp32 x;
	y.CrossProduct(z, x);
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(0, x);
	Mat.SetRow(1, y);
	Mat.SetRow(2, z);
	Mat.SetRow(3, _pObj->m_Pos.GetRow(3));

	const fp32 Size = fp32(uint16(_pObj->m_iAnim1) & WALLMARK_SIZEMASK);
	CXR_WallmarkDesc Desc;
	Desc.m_Reserved = 10.0f;
	Desc.m_SurfaceID = SurfaceID;
	Desc.m_Size = Size;
	// The spawn time is in seconds, at 0.05 s a tick: tick 200 gives 10 s, plus the render time
	// within the tick.
	Desc.m_SpawnTime = fp32(_pWClient->GetGameTick()) * 0.05f + _pWClient->GetRenderTime();
	if (CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient))
		pCore->Wallmark_Create(Desc, Mat, Size, 0, 0);

	// Reached only after the place flag was seen, so a waiting mark is not removed early. This has
	// to stay the last step, because _pObj must not be used once it has been destroyed.
	if (uint16(_pObj->m_iAnim1) & WALLMARK_ONCE)
		_pWClient->ClientObject_Destroy(_pObj->m_iObject);
}

// Empty on purpose of drawing: what is seen is the wall mark made in OnClientRefresh, and the
// object itself submits nothing.
void CWObject_Wallmark::OnClientRender(CWObject_Client*, CWorld_Client*, CXR_Engine*) {}

// ---------------------------------------------------------------------------------
// CWObject_Grass
// ---------------------------------------------------------------------------------
void CWObject_Grass::OnCreate() { Model_Set(0, "FLORA\\GRASS\\GRASSTILE1", false); }

void CWObject_Grass::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey->GetThisName() == "ANIMTIME")
	{
		const fp64 t = _pKey->GetThisValue().Val_fp8();
		// The field holds an animation time here, not a tick of creation; OnClientRender passes it
		// on unchanged. A value that is not finite becomes 0.
		m_CreationGameTick = std::isfinite(t) ? fp32(t) : 0.0f;
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	}
	else
		CWObject_Model::OnEvalKey(_pKey);
}

void CWObject_Grass::OnRefresh() {}

void CWObject_Grass::OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Model::OnIncludeClass(_pMapData, _pWServer);
	// The name has to match the one in OnCreate; change both together. The same pairing holds for
	// the other classes here that name a model in OnIncludeClass.
	ModelIndex(_pMapData, "FLORA\\GRASS\\GRASSTILE1");
}

void CWObject_Grass::OnClientRefresh(CWObject_Client*, CWorld_Client*) {}

void CWObject_Grass::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	CXR_Model* pModel = ModelOf(_pWClient->GetMapData(), _pObj->m_iModel[0]);
	if (!pModel)
		return;
	CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, 0);
	// The time comes from the field and not from the clock, so the blades hold one pose: ANIMTIME
	// 2.5 renders at time 2.5 in each frame, and patches with different keys look different.
	State.m_AnimTime0 = _pObj->m_CreationGameTick;
	State.m_Anim0 = _pObj->m_iAnim0;
	State.m_Anim1 = _pObj->m_iAnim1;
	_pEngine->Render_AddModel(pModel, _pObj->m_LinkedPos, &State, XR_MODEL_STANDARD);
}

// ---------------------------------------------------------------------------------
// Torches and flames
// ---------------------------------------------------------------------------------
void CWObject_Light_Flame::OnCreate()
{
	Model_Set(0, g_pTorchFire, false);
	RandomAnimStart(this);
}

void CWObject_Light_Flame::OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Light::OnIncludeClass(_pMapData, _pWServer);
	ModelIndex(_pMapData, g_pTorchFire);
}

// Shared by the three wall torches: the torch goes into model slot 0 and its fire into slot 1. It
// is static and takes the light as a parameter because the other two classes derive from
// CWObject_Light and not from this one.
void CWObject_Light_WallTorch::CreateTorch(CWObject_Light* _pLight, const char* _pTorch, bool _bWarn)
{
	_pLight->Model_Set(0, _pTorch, false);
	_pLight->Model_Set(1, g_pTorchFire, false);
	// Index 0 in the slot means the model was not found. The text is split after \xA7 because a
	// hex escape takes in every hex digit that follows, and "cf80" would become part of it.
	if (_bWarn && !_pLight->m_iModel[1])
		ConsoleWriteL("\xA7"
					  "cf80WARNING: (Light_WallTorch) PARTICLES_TORCHFIRE not found.");
	RandomAnimStart(_pLight);
}

void CWObject_Light_WallTorch::OnCreate() { CreateTorch(this, "TORCH", true); }

void CWObject_Light_WallTorch::OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Light::OnIncludeClass(_pMapData, _pWServer);
	ModelIndex(_pMapData, "TORCH");
	ModelIndex(_pMapData, g_pTorchFire);
}

void CWObject_Light_WallTorch3::OnCreate() { CWObject_Light_WallTorch::CreateTorch(this, "TORCH3", false); }

void CWObject_Light_WallTorch3::OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Light::OnIncludeClass(_pMapData, _pWServer);
	ModelIndex(_pMapData, "TORCH3");
	ModelIndex(_pMapData, g_pTorchFire);
}

void CWObject_Light_WallTorch5::OnCreate() { CWObject_Light_WallTorch::CreateTorch(this, "TORCH5", false); }

void CWObject_Light_WallTorch5::OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Light::OnIncludeClass(_pMapData, _pWServer);
	ModelIndex(_pMapData, "TORCH5");
	ModelIndex(_pMapData, g_pTorchFire);
}

// Repeats the steps of CreateTorch because this class derives from CWObject_Model, and that helper
// takes a CWObject_Light.
void CWObject_Torch5::OnCreate()
{
	Model_Set(0, "TORCH5", false);
	Model_Set(1, g_pTorchFire, false);
	RandomAnimStart(this);
}

void CWObject_Torch5::OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Model::OnIncludeClass(_pMapData, _pWServer);
	ModelIndex(_pMapData, "TORCH5");
	ModelIndex(_pMapData, g_pTorchFire);
}

// ---------------------------------------------------------------------------------
// CWObject_Sparkles1
// ---------------------------------------------------------------------------------
void CWObject_Sparkles1::OnCreate()
{
	CWObject_Model::OnCreate();
	Model_Set(0, "PARTICLES_SPARKLES", false);
}

void CWObject_Sparkles1::OnRefresh()
{
	// The server ends the object by its animation age. At exactly LIFETICKS it still lives; the
	// next tick beyond removes it. OnClientExecute applies the same limit to client objects.
	if (m_pWServer && GetAnimTick(m_pWServer) > fp32(LIFETICKS))
		m_pWServer->Object_Destroy(m_iObject);
}

void CWObject_Sparkles1::OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Model::OnIncludeClass(_pMapData, _pWServer);
	ModelIndex(_pMapData, "PARTICLES_SPARKLES");
}

void CWObject_Sparkles1::OnClientCreate(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	CWObject_Model::OnClientCreate(_pObj, _pWClient);
	// The client looks the model up by name in its own map data, so an object created on the
	// client has its model without OnCreate having run for it.
	_pObj->m_iModel[0] = int16(ModelIndex(_pWClient->GetMapData(), "PARTICLES_SPARKLES"));
}

void CWObject_Sparkles1::OnClientExecute(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	if (_pObj->GetAnimTick(_pWClient) > fp32(LIFETICKS))
		_pWClient->ClientObject_Destroy(_pObj->m_iObject);
}

// ---------------------------------------------------------------------------------
// CWObject_DynamicLight
// ---------------------------------------------------------------------------------
CWObject_DynamicLight::CWObject_DynamicLight() : m_Range(30), m_Color(0) {}

void CWObject_DynamicLight::OnCreate()
{
	CWObject_Model::OnCreate();
	m_Range = 30;
}

void CWObject_DynamicLight::OnRefresh() {}

void CWObject_DynamicLight::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnSave(_pFile, _pMapData, _Flags);
	// Range first, then colour, after the base class's data. OnLoad reads them back as two 32-bit
	// words in this order, so the two methods must change together.
	_pFile->WriteLE(m_Range);
	_pFile->WriteLE(m_Color);
}

void CWObject_DynamicLight::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnLoad(_pFile, _pMapData, _Flags);
	int32 l[2];
	// Both words go through a local array, so a record that ends early throws before either member
	// is changed.
	ReadTail(_pFile, l, 2, "CWObject_DynamicLight::OnLoad");
	m_Range = l[0];
	m_Color = l[1];
}

void CWObject_DynamicLight::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	const CMat4Dfp32 Mat = InterpolatedMatrix(_pObj, _pWClient);
	_pEngine->Render_AddLight(Mat.GetRow(3), CVec3Dfp32(1.0f, 1.0f, 1.0f), 100.0f, 0, 0, 0);
}

// ---------------------------------------------------------------------------------
// CWObject_SineFlare
// ---------------------------------------------------------------------------------
CWObject_SineFlare::CWObject_SineFlare() : m_Color(0xFFC09060u), m_BasePos(0.0f, 0.0f, 0.0f) {}

void CWObject_SineFlare::OnCreate()
{
	CWObject_Model::OnCreate();
	Model_Set(0, "LCLUSTER4", false);
	m_Color = 0xFFC09060u;
	// The colour reaches the client as 16 bits in m_iAnim2, four for each channel, and
	// OnClientRender unpacks it there. Whoever changes m_Color has to refresh this word too.
	m_iAnim2 = int16(CImage::ConvToRGBA4444(CPixel32(m_Color)));
	m_BasePos = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
}

void CWObject_SineFlare::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "COLOR")
	{
		CStr Value = _pKey->GetThisValue();
		uint32 c[4] = {0, 0, 0, 0};
		for (int i = 0; i < 4; i++)
		{
			// Trimmed on each pass, since in "192, 144" the blank after the comma is still there
			// when the next number is due. An empty rest ends the loop and leaves the remaining
			// components 0.
			Value.Trim();
			if (!Value.Len())
				break;
			// Clamping keeps a component inside its byte, so 300 becomes 255 and does not spill
			// into its neighbour; fractions are cut off.
			c[i] = uint32(std::clamp<int32>(WObj_TruncToInt(Value.GetStrMSep(" ,\t").Val_fp8()), 0, 255));
		}
		// The key lists red, green, blue, alpha, but alpha is stored on top: "192,144,96,255"
		// gives 0xFFC09060, the default. With three numbers alpha is 0, which leaves the light
		// unchanged, as it uses the lower three bytes.
		m_Color = (c[3] << 24) | (c[0] << 16) | (c[1] << 8) | c[2];
		m_iAnim2 = int16(CImage::ConvToRGBA4444(CPixel32(m_Color)));
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	}
	else if (Name == "TIME")
	{
		const fp64 t = _pKey->GetThisValue().Val_fp8();
		if (m_pWServer)
			SetAnimTick(m_pWServer, std::isfinite(t) ? fp32(t) : 0.0f);
	}
	else
		CWObject_Model::OnEvalKey(_pKey);
}

// Taken once the keys are read, when the position is final. The centre is kept apart from m_Pos
// because OnRefresh overwrites the position; adding offsets to m_Pos itself would make the flare
// drift away.
void CWObject_SineFlare::OnFinishEvalKeys() { m_BasePos = m_Pos.GetRow(3); }

CVec3Dfp32 CWObject_SineFlare::SineOffset(fp32 _Ticks)
{
	// The rates 1, 1.3 and 1.7 make a long winding path that closes after t = 20 pi, about 2513
	// ticks. At tick 0 the offset is about (61.4, 72.3, 0), so the flare does not start at its
	// centre; at tick 40, t is 1 and it is about (127.7, 121.1, 79.3).
	const fp64 t = fp64(_Ticks) * 0.025;
	return CVec3Dfp32(fp32(128.0 * std::sin(t + 0.5)), fp32(128.0 * std::sin(1.3 * t + 0.6)), fp32(80.0 * std::sin(1.7 * t)));
}

void CWObject_SineFlare::OnRefresh()
{
	// The position is worked out afresh from the age, with no state carried between refreshes, so
	// the TIME key simply picks a starting point on the path.
	if (m_pWServer)
		m_pWServer->Object_SetPosition(m_iObject, m_BasePos + SineOffset(GetAnimTick(m_pWServer)));
}

void CWObject_SineFlare::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnSave(_pFile, _pMapData, _Flags);
	_pFile->WriteLE(m_Color);
	// The centre has to be saved by itself, as the object's own position already includes the
	// offset of the moment.
	for (int i = 0; i < 3; i++)
		_pFile->WriteLE(m_BasePos[i]);
}

void CWObject_SineFlare::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnLoad(_pFile, _pMapData, _Flags);
	uint32 Color;
	fp32 l[3];
	ReadTail(_pFile, &Color, 1, "CWObject_SineFlare::OnLoad");
	ReadTail(_pFile, l, 3, "CWObject_SineFlare::OnLoad");
	m_Color = Color;
	m_BasePos = CVec3Dfp32(l[0], l[1], l[2]);
}

void CWObject_SineFlare::OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Model::OnIncludeClass(_pMapData, _pWServer);
	ModelIndex(_pMapData, "LCLUSTER4");
}

void CWObject_SineFlare::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	const CMat4Dfp32 Mat = InterpolatedMatrix(_pObj, _pWClient);
	const CPixel32 Color = CImage::ConvFromRGBA4444(uint16(_pObj->m_iAnim2));
	const uint32 c = uint32(Color);
	const CVec3Dfp32 Light(fp32((c >> 16) & 255) / 255.0f, fp32((c >> 8) & 255) / 255.0f, fp32(c & 255) / 255.0f);
	// Added before the model is looked up, so the flare still casts its light when the model is
	// missing.
	_pEngine->Render_AddLight(Mat.GetRow(3), Light, 250.0f, 0, 0, 0);

	CXR_Model* pModel = ModelOf(_pWClient->GetMapData(), _pObj->m_iModel[0]);
	if (!pModel)
		return;
	// Render time in seconds turned into ticks, 20 to the second, so that it can be added to the
	// age and the spin runs smoothly between ticks.
	const fp32 Frac = _pWClient->GetRenderTime() * 20.0f;
	const fp32 Age = _pObj->GetAnimTick(_pWClient);
	// Draws the model three times, with k at 0, 137 and 274, which sets the copies 1.37 radians
	// apart.
	for (int k = 0; k < 3 * 137; k += 137)
	{
		// The object index shifts the angle so that neighbouring flares do not turn in step. For
		// object 2 at age 100 with Frac 0.6 the angles are 4.586, 5.956 and 7.326.
		const fp32 a = (Age + fp32(_pObj->m_iObject * 179 + k) + Frac) * 0.01f;
		CMat4Dfp32 R;
		R.Unit();
		R.M_x_RotX(a);
		R.M_x_RotY(a);
		R.M_x_RotZ(a);
		CMat4Dfp32 Out;
		// The rotation comes first and the placement second, so each copy turns about the flare's
		// own centre and not about the world origin.
		R.Multiply(Mat, Out);
		CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, 0);
		// Ticks back to seconds for the animation: age 100 with Frac 0.6 gives 5.03.
		State.m_AnimTime0 = (Age + Frac) * 0.05f;
		State.m_Anim0 = _pObj->m_iAnim0;
		State.m_Anim1 = _pObj->m_iAnim1;
		_pEngine->Render_AddModel(pModel, Out, &State, XR_MODEL_STANDARD);
	}
}
