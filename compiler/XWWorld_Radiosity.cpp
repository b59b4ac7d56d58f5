// The radiosity driver: passes that render the lit, written world through the game's
// own server and client in a game context, each followed by the radiosity of every
// model over what was rendered and a new write of the world, which the next pass
// loads. XWWorld.h.
#include "XWWorld.h"
#include "XWBSP_Radiosity.h"

#include "Client/WClientClass.h"
#include "WGameContext.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MSystem.h"
#include "MSystem_Core.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MRenderContext.h"

namespace
{
// The render target of the passes: a window of the display context whose view is the
// 256 x 256 square at (100, 100).
constexpr int RADIOSITY_TARGETMODE = 0x16cf0000;
const CRct g_RadiosityRect(100, 100, 356, 356);
} // namespace

// One pass's radiosity over the rendered game: a radiosity context on the game and the
// display refines every model's light maps.
void CXWorld::BuildRadiosity_Pass(CGameContext* _pGC, CDisplayContext* _pDC, int _iPass)
{
	TPtr<CXW_RadContext> spRad = new CXW_RadContext;
	if (!spRad)
		ThrowMemError("BuildRadiosity");
	spRad->LightWorld(_pGC, _pDC, _iPass, m_lspModels);
}

void CXWorld::BuildRadiosity(int32 _LightFlags, int32 _nPasses, int32 _LightmapRes, int32 _MultiSample)
{
	MSCOPE(CXWorld::BuildRadiosity, XW);
	// 1. A world never lit is lit and written first: the passes render its light maps.
	CRegistry* pWorldSpawn = m_lspObjectAttributes.Len() ? m_lspObjectAttributes[0].Get() : nullptr;
	int nDone = pWorldSpawn ? pWorldSpawn->GetValuei("LIGHT_RADIOSITYITER", 0) : 0;
	if (nDone == 0 && m_lspModels.Len() && m_lspModels[0] && m_lspModels[0]->m_lspLightMaps.Len() == 0)
	{
		BuildLight(_LightFlags, _LightmapRes, _MultiSample, 64);
		Write();
	}

	// 2. The render target.
	TPtr<CSystem> spSystem = MRTC_GetRegisteredObject<CSystem>("SYSTEM");
	if (!spSystem)
		ThrowError("BuildRadiosity", "No system.");
	spSystem->DC_Set(0);
	struct CDisplayGuard
	{
		CSystem* m_pSystem;
		CDisplayContext* m_pDC = nullptr;
		int m_iWnd = -1;
		~CDisplayGuard()
		{
			try
			{
				if (m_pDC && m_iWnd >= 0)
					m_pDC->DeleteWindow(m_iWnd);
				m_pSystem->DC_Set(-1);
			}
			catch (CCException&)
			{
			}
		}
	} Display {spSystem};
	Display.m_pDC = dynamic_cast<CDisplayContext*>(spSystem->m_spDisplay.Get());
	if (!Display.m_pDC)
		ThrowError("BuildRadiosity", "No display context.");
	Display.m_iWnd = Display.m_pDC->SpawnWindow(RADIOSITY_TARGETMODE);
	if (Display.m_iWnd < 0)
		ThrowError("BuildRadiosity", "The display context has no render target.");
	Display.m_pDC->SetWindowPosition(Display.m_iWnd, g_RadiosityRect);
	Display.m_pDC->SelectWindow(Display.m_iWnd);
	CRenderContext* pRC = Display.m_pDC->GetRenderContext(Display.m_iWnd);
	if (!pRC)
		ThrowError("BuildRadiosity", "The display context has no render target.");
	// The viewport covers the placed target's image.
	CClipRect Target(0, 0, g_RadiosityRect.GetWidth(), g_RadiosityRect.GetHeight());
	Display.m_pDC->GetFrameBuffer(Target);
	CRC_Viewport VP;
	VP.SetView(Target, Target.m_Clip);

	// 3. The passes.
	const CStr World = m_OutputFile.GetPath() + m_OutputFile.GetFilenameNoExt();
	for (int iPass = 0; iPass < _nPasses; iPass++)
	{
		TPtr<CGameContext> spGC = new CGameContext;
		if (!spGC)
			ThrowMemError("BuildRadiosity");
		struct CGameGuard
		{
			TPtr<CGameContext>& m_rspGC;
			~CGameGuard()
			{
				try
				{
					if (m_rspGC)
						m_rspGC->Disconnect(true);
				}
				catch (CCException&)
				{
				}
				m_rspGC = nullptr;
			}
		} GameGuard {spGC};
		spGC->Create(m_GamePath, m_GameName);
		spGC->InitServer(0, CStr());
		// The written world by its full path, so no world path can hide it.
		spGC->ChangeWorld(World, 0);
		spGC->InitLocalGame();

		CWorld_ClientCore* pClient = spGC->GetFirstClient();
		if (!pClient)
			ThrowError("BuildRadiosity", "No client.");
		pClient->Precache_Init();
		for (int nFrames = 0;; nFrames++)
		{
			pClient = spGC->GetFirstClient();
			if (!pClient)
				ThrowError("BuildRadiosity", "No client.");
			if (nFrames >= RADIOSITY_MINFRAMES && pClient->GetState() == CWorld_Client::STATE_INGAME &&
				pClient->Precache_GetPhase() == 0)
				break;
			if (nFrames >= RADIOSITY_MAXFRAMES)
				ThrowError("BuildRadiosity", CStr("Radiosity pass %d: the client did not enter the game.", iPass).Str());
			spGC->Refresh();
			Display.m_pDC->ClearFrameBuffer(3, CPixel32(0xff000000u));
			pRC->BeginScene(&VP);
			if (CWorld_ClientCore* pView = spGC->GetFirstClient())
				pView->Render(pRC, 0, VP, 0.0f, false);
			pRC->EndScene();
			Display.m_pDC->PageFlip();
			spSystem->Refresh();
		}

		// The pass number is the count of passes done so far, kept in the world: it
		// weights the blend, and a world refined in earlier runs blends less.
		BuildRadiosity_Pass(spGC, Display.m_pDC, nDone);

		// 4. The next pass renders the new light maps. The written world counts the
		// pass already, so its count always matches the light maps it holds.
		nDone++;
		if (pWorldSpawn)
			pWorldSpawn->SetKeyi("LIGHT_RADIOSITYITER", nDone);
		Write();
		spGC->Disconnect(true);
		spGC = nullptr;
	}

	// 4. The passes done, stored for the next run.
	if (pWorldSpawn)
		pWorldSpawn->SetKeyi("LIGHT_RADIOSITYITER", nDone);
}
