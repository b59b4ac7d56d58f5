// Drawing a character copy: which copy (the newest valid prediction of the local
// player), the hold after spawning, the body placed for the render moment, the
// water effects, the render list (upright body, extra models, the two held items),
// then the shadow decal or drop shadow and the target ring.
#include "WObj_Char.h"
#include "WObj_CharClientData.h"

#include "Client/WClientClass.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XREngine_RenderTargets.h"
#include "XRLight.h"
#include "XRModel.h"
#include "XRSkeleton.h"
#include "XRSurfaceContext.h"
#include "XRWallmark.h"

#include <algorithm>
#include <cmath>

namespace
{
typedef CWObject_Character C;

// std::max keeps its first argument when the comparison fails, so a NaN comes out as 0; with the
// two swapped it would come out as 1.
fp32 Clamp01(fp32 _v) { return std::min(1.0f, std::max(0.0f, _v)); }

// Tests only that the key exists in the user registry. Its value is not read, so a key set to 0
// still counts as on, and a missing registry counts as off.
bool UserFlag(CWorld_Client* _pWClient, const char* _pKey)
{
	CRegistry* pReg = _pWClient ? _pWClient->GetUserRegistry() : nullptr;
	return pReg && pReg->FindChild(_pKey) != nullptr;
}

int SurfaceID(const char* _pName)
{
	TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
	return spSC ? spSC->GetSurfaceID(_pName) : 0;
}

// A temporary wall mark through the world client's wall-mark interface.
void Wallmark(CWorld_Client* _pWClient, const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Pos, fp32 _Extent, int _Flags,
	int _Reserved)
{
	// A world client that is not a CWorld_ClientCore has no wall marks here, and the request is
	// dropped silently.
	if (CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient))
		pCore->Wallmark_CreateTemp(_Desc, _Pos, _Extent, _Flags, _Reserved);
}

// One model to draw, kept until the end of OnClientRender because the list is read twice: once for
// the engine and once more for the shadow decal, which must show the same pose.
struct CEntry
{
	CXR_Model* m_pModel = nullptr;
	CMat4Dfp32 m_Mat;
	CXR_AnimStateRec m_State;
};

// Packs the opacity into the top byte over white, truncating: 0.5 * 255 = 127.5 gives 127, so
// 0x7FFFFFFF.
uint32 WhiteAlpha(fp32 _a) { return (uint32(Clamp01(_a) * 255.0f) << 24) | 0xFFFFFF; }

// The light that affects a point most: brightness falling off over its range.
const CXR_Light* StrongestLight(CXR_WorldLightState* _pWLS, const CVec3Dfp32& _Pos)
{
	if (!_pWLS)
		return nullptr;
	const CXR_Light* pBest = nullptr;
	fp32 Best = 0.0f;
	// A white light (1, 1, 1) at half its range weighs 3 * 0.5 = 1.5. Lights without a range or
	// out of reach are skipped, a black one never beats the starting 0, and on a tie the earlier
	// light stays, so dynamic lights win over static ones.
	auto Consider = [&](const CXR_Light& _L) {
		const fp32 d = (_L.m_Pos - _Pos).Length();
		if (!(_L.m_Range > 0.0f) || d >= _L.m_Range)
			return;
		const fp32 w = (_L.m_Color.k[0] + _L.m_Color.k[1] + _L.m_Color.k[2]) * (1.0f - d / _L.m_Range);
		if (w > Best)
		{
			Best = w;
			pBest = &_L;
		}
	};
	for (int i = 0; i < _pWLS->GetNumDynamic(); i++)
		Consider(_pWLS->m_lDynamic[i]);
	for (int i = 0; i < _pWLS->GetNumStatic(); i++)
		Consider(_pWLS->m_lStatic[i]);
	return pBest;
}
} // namespace

// Returns 0 for a fully visible corpse up to 1 for a vanished one. With a duration of 10 s (200
// ticks) and 40 ticks left, u is 0.8, b is 0.5 and the result 0.5^4 = 0.0625. An end tick of 0
// means no countdown, so no fade.
fp32 CWObject_Character::Render_CorpseFade(bool _bDead, int _GameTick, int _CountdownEnd, fp32 _Duration)
{
	if (!_bDead || _CountdownEnd == 0)
		return 0.0f;
	const fp32 r = fp32(std::max(0, _CountdownEnd - _GameTick));
	const fp32 Ticks = _Duration * 20.0f;
	// A duration of zero or less would divide by zero or run backwards; it counts as already
	// elapsed.
	const fp32 u = (Ticks > 0.0f) ? 1.0f - r / Ticks : 1.0f;
	if (!(u > 0.6f))
		return 0.0f;
	if (u >= 1.0f)
		return 1.0f;
	// The last 40% of the countdown is stretched to 0..1 (1 / 0.4 = 2.5); the fourth power keeps
	// the corpse nearly solid until close to the end.
	const fp32 b = (std::min(u, 1.0f) - 0.6f) * 2.5f;
	return b * b * b * b;
}

// Splits the shadow between decal (_D) and drop shadow (_S). A player has the full decal whenever
// decals exist; others get one only in the local player's cutscene, fading out from 200 to 250
// units. The drop shadow takes the remainder and itself fades from 600 to 700. At 225 units in a
// cutscene a non-player gets 0.5 of each; at 650 it gets no decal and 0.5 drop shadow.
void CWObject_Character::Render_ShadowWeights(bool _bPlayer, bool _bLocalCutscene, bool _bDecals, fp32 _Distance,
	fp32& _D, fp32& _S)
{
	_D = 0.0f;
	if ((_bPlayer || _bLocalCutscene) && _bDecals)
		_D = _bPlayer ? 1.0f : Clamp01((250.0f - _Distance) * 0.02f);
	_S = Clamp01((700.0f - _Distance) * 0.01f) * (1.0f - _D);
}

// A width of 32 gives 32 * 2 * 1.25 = 80, which the caller uses as the size of the mark.
fp32 CWObject_Character::Render_TargetRingRadius(int _PhysWidth) { return fp32(_PhysWidth) * 2.0f * 1.25f; }

void CWObject_Character::Render_TargetIndicator(CWO_Character_ClientData* _pCD, fp32& _Phase, fp32& _Level)
{
	// The indicator's phase and level between the previous client refresh and the
	// current one, at the client data's frame fraction.
	_Phase = 0.0f;
	// Both outputs are set before the null test, so a caller without client data still reads
	// zeros.
	_Level = 0.0f;
	if (!_pCD)
		return;
	fp32 t = _pCD->m_FrameTime;
	// A fraction that is not finite selects the current refresh's values rather than spreading
	// into the result.
	t = std::isfinite(t) ? std::min(1.0f, std::max(0.0f, t)) : 1.0f;
	const fp32 Prev = _pCD->m_IndicatorPhasePrev, Cur = _pCD->m_IndicatorPhase;
	if (std::isfinite(Prev) && std::isfinite(Cur))
		_Phase = Prev + (Cur - Prev) * t;
	// Converted before subtracting, so a falling level blends correctly: from 200 to 100 at t =
	// 0.25 gives 175.
	_Level = fp32(_pCD->m_IndicatorLevelPrev) + (fp32(_pCD->m_IndicatorLevel) - fp32(_pCD->m_IndicatorLevelPrev)) * t;
}

CWO_Character_ClientData* CWObject_Character::Render_TargetIndicatorSource(CWObject_Client* _pObj,
	CWorld_Client* _pWClient, CWO_Character_ClientData* _pCD)
{
	// The indicator runs on the player whose target this character is (only player
	// characters refresh it); the local player's when it targets this one, else the
	// character's own values.
	if (!_pObj || !_pWClient)
		return _pCD;
	const int iLocal = _pWClient->Player_GetLocalObject();
	// Drawing the local player itself skips this lookup and falls through to the character's own
	// values.
	CWObject_CoreData* pLocal = (iLocal > 0 && iLocal != _pObj->m_iObject) ? _pWClient->Object_GetCD(iLocal) : nullptr;
	CWO_Character_ClientData* pLocalCD = pLocal ? GetClientData(pLocal) : nullptr;
	if (pLocalCD && (pLocalCD->m_iCurTarget == _pObj->m_iObject || pLocalCD->m_iTarget == _pObj->m_iObject))
		return pLocalCD;
	return _pCD;
}

// The steps depend on their order: the copy decides the place, the place and clock decide the
// pose, and the pose fills the list that both the engine and the shadow decal read. Returning
// early for want of a body, a pose or a skeleton instance also leaves out the shadows and the
// ring.
void CWObject_Character::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	MRTC_ProfileScope Scope("CWObject_Character::OnClientRender");
	if (!_pObj || !_pWClient || !_pEngine)
		return;
	// 1-3. Which copy, and whether it shows at all.
	if ((_pObj->m_ClientFlags & CLIENTFLAGS_NOCLIP) || UserFlag(_pWClient, "NOCHARRENDER"))
		return;
	const bool bLocal = _pObj->m_iObject == _pWClient->Player_GetLocalObject();
	CWObject_Client* pCopy = _pObj;
	if (bLocal && !UserFlag(_pWClient, "NOPREDICT") && _pObj->m_spNext)
		if (CWObject_Client* pPred = CWObject_Player::Player_GetLastValidPrediction(_pObj))
			pCopy = pPred;
	const bool bPredicted = pCopy != _pObj;
	CWO_Character_ClientData* pCD = GetClientData(pCopy);
	if (!pCD || (pCD->m_CharFlags & CHARFLAGS_NOTDRAWN) || pCD->m_SpawnTick == -1)
		return;
	// A spawn at tick 100 hides the character through tick 104 and shows it from 105. A spawn tick
	// of 0 has no hold.
	if (pCD->m_SpawnTick >= 1 && pCD->m_GameTick - pCD->m_SpawnTick <= 4)
		return;

	const CVec3Dfp32 Pos0 = pCopy->m_LinkedPos.GetRow(3);
	// 4. The spawn light of the local player.
	if (bLocal && pCD->m_GameTick < 20)
		_pEngine->Render_AddLight(Pos0 + CVec3Dfp32(0.0f, 0.0f, 32.0f), CVec3Dfp32(0.5f, 0.5f, 0.5f), 20.0f, 0, 0, 1);
	// 5. The corpse fade.
	const bool bDead = (pCopy->m_ClientFlags & CLIENTFLAGS_DEAD) != 0;
	const fp32 cf = Render_CorpseFade(bDead, pCD->m_GameTick, pCD->m_CountdownEnd, pCD->m_CountdownDuration);
	// 6.
	if (!InitClientObjects(pCopy, _pWClient))
		return;

	// 7. The body's place at the render moment.
	const bool bCutscene = (pCopy->m_ClientFlags & CLIENTFLAGS_CUTSCENE) != 0;
	// The fraction of a tick by which the render moment lies past the copy's tick; it drives both
	// the pose and the clock below.
	fp32 f;
	CMat4Dfp32 M;
	if (bPredicted && !bCutscene)
	{
		f = pCD->m_FrameTime;
		M = pCopy->m_LinkedPos;
	}
	else
	{
		f = _pWClient->GetRenderTime() * 20.0f;
		if (!std::isfinite(f))
			f = 0.0f;
		const CWAGI_Context Context(pCopy, _pWClient, pCD->GetScaledTime(pCD->m_GameTime), 0.05f);
		CVec3Dfp32 Move;
		CQuatfp32 Rot;
		// When the two ticks match in a cutscene, the previous position is not blended in: the
		// body stands at its linked place plus the animation's root motion. If the graph gives no
		// velocity, the ordinary interpolation is used.
		if (bCutscene && pCD->m_TeleportTick == pCD->m_GameTick &&
			pCD->m_AnimGraph.GetAnimVelocity(Context, Move, Rot))
		{
			M = pCopy->m_LinkedPos;
			CMat4Dfp32 R, Res;
			R.Unit();
			Rot.CreateMatrix3x3(R);
			M.Multiply3x3(R, Res);
			// The 3x3 product covers only the orientation, so the position is set separately, with
			// the root move added as it is.
			Res.SetRow(3, M.GetRow(3) + Move);
			M = Res;
		}
		else
		{
			CWorld_ClientCore* pCore = dynamic_cast<CWorld_ClientCore*>(_pWClient);
			const fp32 TickLen = (pCore && pCore->m_TickLength > 0.0f) ? pCore->m_TickLength : 0.05f;
			// f counts ticks of 0.05 s, so it is rescaled to the client's real tick length: with
			// 0.1 s ticks, f = 1 is halfway. The clamp prevents running past the linked position.
			Char_InterpolateMatrix(pCopy->m_LastPos, pCopy->m_LinkedPos, Clamp01(f / (20.0f * TickLen)), M);
		}
	}
	// 8. The client data's clock at the render moment.
	const fp32 Time = (fp32(pCD->m_GameTick) + f) * 0.05f;
	// Tick 100 with f = 0.5 gives 5.025 s. It is stored in the client data, so the contexts and
	// scaled times taken from here on belong to the render moment and not to the tick.
	pCD->m_GameTime = CFixedTime(Time);
	const CWAGI_Context Context(pCopy, _pWClient, pCD->GetScaledTime(pCD->m_GameTime),
		0.05f * pCD->m_TimeScale.m_Scale);

	// 10. Water effects.
	RenderWaterEffects(pCopy, _pWClient, Time, _pEngine);

	// 11. The body.
	CMapData* pMapData = _pWClient->GetMapData();
	CXR_Model* pBody = pMapData ? pMapData->GetResource_Model(pCopy->m_iModel[0]) : nullptr;
	CXR_AnimStateRec BodyState;
	const bool bState = pBody && OnGetAnimState(pCopy, _pWClient, M, f, &BodyState, nullptr, 11);
	CXR_SkeletonInstance* pSkelInst = GetSkeletonInstance(pCopy);
	if (!pBody || !bState || !pSkelInst)
		return;
	CXR_Skeleton* pBodySkel = pBody->GetSkeleton();

	// 12-13. The render list: the upright body first.
	fp32 a = fp32(255 - int(pCD->m_Fade.Get())) / 255.0f;
	// The two fades multiply: a fade value of 51 leaves 0.8, and a corpse fade of 0.0625 brings
	// that down to 0.75.
	if (bDead)
		a *= 1.0f - cf;
	// Room for exactly the body, two extra models and two items; another kind of entry needs a
	// larger array and a new limit in the item loop.
	CEntry lEntries[5];
	int nEntries = 0;
	{
		CEntry& E = lEntries[nEntries++];
		E.m_pModel = pBody;
		E.m_Mat = M;
		CVec3Dfp32 Fwd = M.GetRow(0);
		Fwd.k[2] = 0.0f;
		// A body facing straight up or down has no horizontal forward to normalise, so it keeps
		// its full matrix.
		if (Fwd.Length() > 0.0001f)
		{
			Fwd.Normalize();
			const CVec3Dfp32 Up(0.0f, 0.0f, 1.0f);
			CVec3Dfp32 Side;
			Up.CrossProduct(Fwd, Side);
			E.m_Mat.SetRow(0, Fwd);
			E.m_Mat.SetRow(1, Side);
			E.m_Mat.SetRow(2, Up);
		}
		E.m_State = BodyState;
		E.m_State.m_Data[0] = int32(WhiteAlpha(a));
	}
	// 14. The extra models.
	if (!pCD->m_RenderFirstOnly)
		for (int i = 1; i < 3; i++)
		{
			CXR_Model* pModel = pMapData->GetResource_Model(pCopy->m_iModel[i]);
			if (!pModel || pCopy->m_iModel[i] <= 0)
				continue;
			CEntry& E = lEntries[nEntries++];
			E.m_pModel = pModel;
			E.m_Mat = M;
			E.m_State = BodyState;
			E.m_State.m_AnimTime0 = Time;
			// The pose is the body's, but each extra model needs its own instance in place of the
			// one copied with the state.
			E.m_State.m_spModelInstance = pCopy->m_lspModelInstances[i];
		}
	// 15-16. The items, with the attack colour for their effects.
	CVec4Dfp32 AttackColor = pCD->GetActiveAttackColor(&Context, 0);
	// Item effects fade together with the body.
	AttackColor.k[3] *= a;
	// Packed as alpha, red, green, blue from the top byte: (1, 0.5, 0) at alpha 1 gives
	// 0xFFFF7F00.
	const uint32 ItemValue = (uint32(Clamp01(AttackColor.k[3]) * 255.0f) << 24) |
		(uint32(Clamp01(AttackColor.k[0]) * 255.0f) << 16) | (uint32(Clamp01(AttackColor.k[1]) * 255.0f) << 8) |
		uint32(Clamp01(AttackColor.k[2]) * 255.0f);
	for (int iItem = 0; iItem < 2; iItem++)
	{
		CAutoVar_AttachModel& Item = (iItem == 0) ? pCD->m_Item0_Model.Edit() : pCD->m_Item1_Model.Edit();
		const uint8 Flags = (iItem == 0) ? pCD->m_Item0_Flags.Get() : pCD->m_Item1_Flags.Get();
		// Bit 0 of the flags hides an item; the server's OnRefresh sets it on item 1 in first
		// person.
		if (!Item.IsReady() || (Flags & 1) || nEntries >= 5)
			continue;
		// The slot is only claimed by the increment at the end of the loop, so an item that yields
		// no pose leaves it free for the next one.
		CEntry& E = lEntries[nEntries];
		if (!Item.GetAnimState(pMapData, _pWClient, Time, E.m_State, pSkelInst, pBodySkel, E.m_pModel, E.m_Mat, true) ||
			!E.m_pModel)
			continue;
		E.m_State.m_Data[0] = int32(WhiteAlpha(a));
		// Sub-models go straight to the engine and not into the list, so the shadow decal pass
		// does not draw them.
		Item.RenderSubModels(pMapData, _pEngine, E.m_Mat, Time, int32(ItemValue));
		nEntries++;
	}
	// 17.
	for (int i = 0; i < nEntries; i++)
		_pEngine->Render_AddModel(lEntries[i].m_pModel, lEntries[i].m_Mat, &lEntries[i].m_State);

	// 18-22. Shadows.
	const bool bNested = _pEngine->GetVCDepth() > 0;
	// A nested view gets neither shadows nor ring, and a first-person body casts no shadow here.
	if (!pCD->IsInFirstPersonMode(&Context) && !(pCD->m_CharFlags & CHARFLAGS_NOSHADOW) && !bNested)
	{
		CXR_ViewContext* pVC = _pEngine->GetVC();
		const CVec3Dfp32 View = pVC ? pVC->GetCamera().GetRow(3) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
		const fp32 d = (View - M.GetRow(3)).Length();
		CWObject_Client* pLocal = _pWClient->Object_Get(_pWClient->Player_GetLocalObject());
		const bool bLocalCutscene = pLocal && (pLocal->m_ClientFlags & CLIENTFLAGS_CUTSCENE);
		// Without this interface the decal weight is 0, and the drop shadow takes over even for a
		// player.
		CTextureContainer_ShadowDecals* pDecals =
			static_cast<CTextureContainer_ShadowDecals*>(_pEngine->GetInterface(XR_ENGINE_INTERFACE_SHADOWDECALS));
		const bool bPlayer = pCD->m_iPlayer != -1;
		fp32 D, S;
		Render_ShadowWeights(bPlayer, bLocalCutscene, pDecals != nullptr, d, D, S);
		if (D > 0.001f && pDecals)
		{
			MRTC_ProfileScope Scope2("ShadowDecals", "CHARACTER");
			const CBox3Dfp32 Box = pCopy->m_PhysAbsBoundBox;
			const CVec3Dfp32 Centre = (Box.m_Min + Box.m_Max) * 0.5f;
			if (const CXR_Light* pLight = StrongestLight(_pEngine->GetWLS(), Centre))
			{
				CVec3Dfp32 Dir = Centre - pLight->m_Pos;
				// Even a light exactly at the centre then leaves (0, 0, 0.1), which can still be
				// normalised.
				Dir.k[2] += 0.1f;
				if (Dir.Length() > 0.0001f)
				{
					Dir.Normalize();
					CMat4Dfp32 Decal;
					Decal.Unit();
					Decal.SetRow(2, Dir);
					Decal.SetRow(0, CVec3Dfp32(1.0f, 0.0f, 0.0f));
					Decal.RecreateMatrix(2, 0);
					// Dir points away from the light, so this lies 40 units from the centre on the
					// light's side.
					Decal.SetRow(3, Centre - Dir * 40.0f);
					CMat4Dfp32 Cam = Decal;
					// Negating two rows is a half turn about the first, so the matrix keeps its
					// handedness; negating one alone would mirror the view.
					Cam.SetRow(1, -Decal.GetRow(1));
					Cam.SetRow(2, -Decal.GetRow(2));
					const int hDecal = pDecals->Shadow_Begin(Cam, 72.0f, pCopy->m_iObject, bPlayer ? 1 : 2);
					int iTexture = 0;
					if (hDecal)
					{
						// Inside this block Decal names the scope object and hides the matrix of
						// the same name; the wall mark after the block uses the matrix again.
						CShadowDecalScope Decal(pDecals, hDecal);
						for (int i = 0; i < nEntries; i++)
							pDecals->Shadow_AddModel(lEntries[i].m_pModel, lEntries[i].m_Mat, &lEntries[i].m_State);
						Decal.End();
						iTexture = pDecals->Shadow_GetTextureID(hDecal);
					}
					CXR_WallmarkDesc Desc;
					Desc.m_SurfaceID = SurfaceID("S_SHADOWDECAL");
					Desc.m_Size = 72.0f;
					Desc.m_Flags = 2;
					Desc.m_SurfaceParam[0] = iTexture;
					Desc.m_SpawnTime = 1.0f - (1.0f - cf) * D; // the fade, 0 for full strength
					Wallmark(_pWClient, Desc, Decal, 72.0f, 0, 0);
					if (cf > 0.0f)
						ConsoleWrite(CStr("CorpseFade = %f", fp64(cf)));
				}
			}
		}
		// Not an alternative to the decal: while the weights cross over, both marks are placed,
		// each at its share.
		if (S > 0.001f)
		{
			// Only the position comes from the body, so the drop shadow stays level when the body
			// tilts.
			CMat4Dfp32 Level;
			Level.Unit();
			Level.SetRow(3, M.GetRow(3));
			CXR_WallmarkDesc Desc;
			Desc.m_SurfaceID = SurfaceID("S_DROPSHADOW");
			Desc.m_Size = 40.0f;
			Desc.m_Flags = 0;
			// Same convention as the decal, where 0 is full strength: a weight of 0.5 without
			// corpse fade gives 0.5.
			Desc.m_SpawnTime = 1.0f - (1.0f - cf) * S;
			Wallmark(_pWClient, Desc, Level, 40.0f, 0, 0);
		}
	}

	// 23-27. The target ring.
	if (!bNested && !bCutscene && (pCD->m_CharFlags & CHARFLAGS_TARGETRING))
	{
		const fp32 r = Render_TargetRingRadius(pCD->m_PhysWidth);
		const CVec3Dfp32 Off = pCD->m_TargetIndicatorOffset;
		CMat4Dfp32 Ring;
		Ring.Unit();
		fp32 Phase = 0.0f, Level = 0.0f;
		Render_TargetIndicator(Render_TargetIndicatorSource(_pObj, _pWClient, pCD), Phase, Level);
		// Turned while still at the origin; the position is set afterwards so the turn cannot
		// swing the ring around it.
		Ring.M_x_RotZ(Phase);
		// The first two offsets follow the body's own axes, the third is world height.
		Ring.SetRow(3, M.GetRow(3) + M.GetRow(0) * Off.k[0] + M.GetRow(1) * Off.k[1] + CVec3Dfp32(0.0f, 0.0f, Off.k[2]));
		CXR_WallmarkDesc Desc;
		Desc.m_SurfaceID = SurfaceID("TARGET_RING");
		Desc.m_Size = r;
		Desc.m_Flags = 0;
		Desc.m_SpawnTime = 0.0f;
		// Clamped before the cast, since a level of 300 would otherwise wrap to 44 in a byte. A
		// level of 128 gives 0x80ff8040.
		Desc.m_Color = CPixel32((uint32(uint8(std::min(255.0f, std::max(0.0f, Level)))) << 24) | 0xff8040);
		Wallmark(_pWClient, Desc, Ring, 16.0f, 0, 0);
	}
}
