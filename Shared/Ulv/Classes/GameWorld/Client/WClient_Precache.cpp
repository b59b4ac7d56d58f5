// The world client's precache: a state machine of eight phases that loads and uploads
// what a new world needs (class and object precache handlers, resources, textures,
// waves, vertex buffers) in slices that Render runs between frames, with the level
// load recorded into or served from a read-order archive, a texture memory report, and
// the PrecacheDone message to the server at the end.
#include "WClientClass.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "MSystem_Core.h"
#include "Raster/MImage.h"
#include "Raster/MRC_Font.h"
#include "Raster/MRenderContext.h"
#include "Raster/MTexture.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBContext.h"
#include "Sound/MSoundContext.h"
#include "Sound/MWaveContext.h"
#include "WClass.h"
#include "WMapData.h"
#include "WNetMsg.h"

#include <string>

namespace
{
// The flag values are bits, tested and cleared one at a time so that other bits in the same word
// survive.
enum
{
	PAUSE_LIFTED_BY_PRECACHE = 2, // the world data's pause reason lifted while VBs upload
	PAUSE_PRECACHE = 4,           // background caching paused for the precache
	VBFLAGS_PRECACHE = 1,
	VBFLAGS_ALLOCATED = 2,
	RESOURCE_PRECACHE = 0x2,
	RESOURCE_FAILED = 0x10,
	NUM_REPORT_GROUPS = 16,
};

template <class T>
T* Registered(const char* _pName)
{
	// Null when nothing is registered under the name or the object has another type, so each
	// caller decides whether it can go on without it.
	return dynamic_cast<T*>(MRTC_GetObjectManager()->GetRegisteredObject(_pName).Get());
}

// Rounds down: 2047 bytes count as 1 KB and 1023 as 0.
int KB(int64 _Bytes) { return int(_Bytes / 1024); }
} // namespace

// ---------------------------------------------------------------------------------
// Start
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Precache_Init()
{
	// Light mode has no precache; Precache_Perform leaves in the same way.
	if (m_Mode & MODE_LIGHT)
		return;
	try
	{
		ConsoleWrite("(CWorld_ClientCore::Precache_Init)");
		// Arms the state machine. The phases themselves run later, in Precache_Perform, and 0
		// means idle.
		m_PrecachePhase = 1;
		m_PrecacheItem = 0;
		m_PrecacheDone = 0;
		m_PrecacheToDo = 0;
		m_PrecacheResource = 0;

		// Textures: resident ones are marked in every world, the marks of the last
		// world are dropped.
		if (CTextureContext* pTC = Registered<CTextureContext>("SYSTEM.TEXTURECONTEXT"))
		{
			const int nIDs = pTC->GetIDCapacity();
			for (int ID = 1; ID < nIDs; ID++)
			{
				// Resident textures gain the mark, others lose an old one, and whatever is marked
				// when phase 4 begins gets uploaded. The scan starts at ID 1, as the upload does.
				const int Flags = pTC->GetTextureFlags(ID);
				if (Flags & CTC_TXTIDFLAGS_RESIDENT)
					pTC->SetTextureParam(ID, CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_PRECACHE);
				else if (Flags & CTC_TXTIDFLAGS_PRECACHE)
					pTC->SetTextureParam(ID, CTC_TEXTUREPARAM_CLEARFLAGS, CTC_TXTIDFLAGS_PRECACHE);
			}
		}
		if (CWaveContext* pWC = Registered<CWaveContext>("SYSTEM.WAVECONTEXT"))
			pWC->ClearWaveIDFlags(1);
		if (CXR_VBContext* pVBC = Registered<CXR_VBContext>("SYSTEM.VBCONTEXT"))
		{
			const int nIDs = pVBC->GetMaxIDs();
			for (int ID = 0; ID < nIDs; ID++)
			{
				const int Flags = pVBC->VB_GetFlags(ID);
				// Only the precache bit is taken away; the remaining flags are written back as
				// they were.
				if (Flags & VBFLAGS_PRECACHE)
					pVBC->VB_SetFlags(ID, Flags & ~VBFLAGS_PRECACHE);
			}
		}
		// The font's texture is marked after the sweep above, which would otherwise drop the mark
		// again.
		if (CRC_Font* pFont = Render_GetMiniFont())
			if (CTextureContext* pTC = Registered<CTextureContext>("SYSTEM.TEXTURECONTEXT"))
				if (pFont->m_TextureID > 0)
					pTC->SetTextureParam(pFont->m_TextureID, CTC_TEXTUREPARAM_FLAGS, CTC_TXTIDFLAGS_PRECACHE);
		Render_GetEngine()->OnPrecache();

		// The level load is recorded, or served from a recording, only when a world
		// has just been received.
		if (m_State != STATE_WORLD || !m_spMapData)
			return;
		if (m_spWData)
			m_spWData->AsyncCache_Pause(PAUSE_PRECACHE);
		const CStr World = m_WorldName;
		// The archive's name as the map data resolves it; the content folder it lies in
		// is the base of the reads recorded or served.
		const CStr Relative = CStr("XDF\\") + World + "_Precache.XDF";
		const CStr Archive = m_spMapData->ResolvePath(Relative);
		const std::string ArchiveText = Archive.Str();
		// Cuts the relative name off the end of the resolved path. For world Town the relative
		// name has 21 characters, so a resolved "Content\XDF\Town_Precache.XDF" of 29 leaves the 8
		// of "Content\". A path that is no longer than the relative name gives an empty base,
		// passed on as null.
		const CStr Base = (ArchiveText.size() > size_t(Relative.Len()))
							  ? CStr(ArchiveText.substr(0, ArchiveText.size() - size_t(Relative.Len())).c_str())
							  : CStr();
		ISystemServices* pSystem = MSystem_GetServices();
		if (!pSystem)
			ThrowError("World_Change", "No system.");
		CRegistry* pEnv = pSystem->GetEnvironment();
		// With XDF_CREATE set, the load is recorded to an XDL file and an existing XDF archive is
		// not used. XDF_PATH, when given, replaces the content folder as the place for the
		// recording.
		if (pEnv && pEnv->GetValuei("XDF_CREATE", 0) != 0)
		{
			const CStr Path = pEnv->GetValue("XDF_PATH", CStr(""));
			const CStr Recording = (Path.Len() > 0) ? Path + "\\" + World + "_Precache.XDL"
												   : m_spMapData->ResolvePath(CStr("XDF\\") + World + "_Precache.XDL");
			// An existing recording is kept; to record a world again, its XDL file has to be
			// removed first.
			if (CDiskUtil::FileExists(Recording))
				ConsoleWrite(CStr("Skippng creating of XDL file, because it already exists (%s)", Recording.Str()));
			else
				CDiskUtil::XDF_Record(Recording.Str(), Base.Len() ? Base.Str() : nullptr);
		}
		else if (CDiskUtil::FileExists(Archive))
			CDiskUtil::XDF_Use(Archive.Str(), Base.Len() ? Base.Str() : nullptr);
	}
	catch (CCException& _Ex)
	{
		Precache_Abandon(_Ex, "Corrupted app in CWorld_ClientCore::Precache_Init");
	}
}

// Common end for a CCException in Precache_Init or Precache_Perform. File errors are counted under
// their own code, other errors are also logged, and phase 0 stops the stepping.
void CWorld_ClientCore::Precache_Abandon(const CCException& _Ex, const char* _pWhere)
{
	if (dynamic_cast<const CCExceptionFile*>(&_Ex))
		CDiskUtil::AddCorrupt(2);
	else
	{
		LogToSystemLog(_pWhere);
		CDiskUtil::AddCorrupt(1);
	}
	m_PrecachePhase = 0;
}

// ---------------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Precache_Perform(fp64 _Budget)
{
	// Runs steps until the budget is used up, in the units of GetTime. The clock is read after
	// each step, so at least one runs even with a budget of 0, and the last may overrun: with
	// steps of 8 and a budget of 20 it stops after the third, at 24.
	if (m_Mode & MODE_LIGHT)
		return;
	try
	{
		const fp64 Start = GetTime();
		while (m_PrecachePhase != 0)
		{
			if (Precache_Step())
			{
				m_PrecachePhase++;
				// The phases do their counting and setup when the item is 0, so each new phase has
				// to start from there.
				m_PrecacheItem = 0;
			}
			if (GetTime() - Start > _Budget)
				break;
		}
	}
	catch (CCException& _Ex)
	{
		Precache_Abandon(_Ex, "Corrupted app in CWorld_ClientCore::Precache_Perform");
	}
}

// Does one piece of the current phase and returns true when that phase is complete. A case that
// ends the precache sets the phase to 0 and must return false, or Precache_Perform would raise the
// phase to 1 and start over.
bool CWorld_ClientCore::Precache_Step()
{
	CXR_Engine* pEngine = Render_GetEngine();
	CRenderContext* pRC = m_pRender;
	// The contexts of the render context come first; without one the registered contexts are used,
	// so counting and marking still work when nothing can be uploaded.
	CTextureContext* pTC = pRC ? pRC->Texture_GetTC() : Registered<CTextureContext>("SYSTEM.TEXTURECONTEXT");
	CXR_VBContext* pVBC = pRC ? pRC->VB_GetVBContext() : Registered<CXR_VBContext>("SYSTEM.VBCONTEXT");
	const int nResources = m_spMapData ? m_spMapData->GetNumResources() : 0;

	switch (m_PrecachePhase)
	{
	case 1:
		// All objects are handled in a single step, whatever the budget. Only indices below
		// m_nClientCopies are visited, so client-execute objects get no call here.
		for (int iObj = 0; iObj < m_nClientCopies; iObj++)
			if (CWObject_Client* pObj = ClientObject_Get(iObj))
				if (pObj->m_pRTC && pObj->m_pRTC->m_pfnOnClientPrecache)
					pObj->m_pRTC->m_pfnOnClientPrecache(pObj, this, pEngine);
		return true;

	case 2:
		for (int iRc = 1; iRc < nResources; iRc++)
		{
			if (m_spMapData->GetResourceClass(iRc) != WRESOURCE_CLASS_CLASS)
				continue;
			const int iWRc = m_spMapData->GetResourceWorldIndex(iRc);
			// Flags are kept under the world's index, which may differ from the map data's index
			// iRc; a class that failed to load is passed over.
			if (m_spWData && (m_spWData->GetResourceFlags(iWRc) & RESOURCE_FAILED))
				continue;
			MRTC_RuntimeClass_WObject* pRTC = m_spMapData->GetResource_Class(iRc);
			if (pRTC && pRTC->m_pfnOnClientPrecacheClass)
				pRTC->m_pfnOnClientPrecacheClass(this, pEngine);
		}
		return true;

	case 3:
	{
		// Also covers missing map data, where nResources is 0, so m_spMapData can be used freely
		// below.
		if (m_PrecacheResource >= nResources)
			return true;
		const int iWRc = m_spMapData->GetResourceWorldIndex(m_PrecacheResource);
		// One resource per step. This phase counts with its own cursor, which Precache_GetProgress
		// reads as well.
		m_PrecacheResource++;
		if (m_spWData && iWRc > 0)
		{
			const int Flags = m_spWData->GetResourceFlags(iWRc);
			// Only resources flagged for precaching and not failed are taken, and loading has to
			// come before the precache call that uses the loaded data.
			if ((Flags & RESOURCE_PRECACHE) && !(Flags & RESOURCE_FAILED))
			{
				m_spWData->Resource_load(iWRc);
				m_spWData->Resource_Precache(iWRc, pEngine);
			}
		}
		return m_PrecacheResource >= nResources;
	}

	case 4:
	{
		if (!pTC)
			return true;
		// Read again on every step, so IDs added while the phase runs are still visited, though
		// m_PrecacheToDo does not count them.
		const int nIDs = pTC->GetIDCapacity();
		const int i = m_PrecacheItem;
		// Item 0 is setup only, as no texture has ID 0: with a capacity of 100, the first step
		// prepares and the next 99 look at IDs 1 to 99.
		if (i == 0)
		{
			if (pRC)
				pRC->Texture_PrecacheFlush();
			if (m_State == STATE_PRECACHE && m_spMapData)
			{
				// Only under a content folder: a bare relative name would land in the
				// working folder.
				const CStr Folder = m_spMapData->ResolvePath(CStr("MemUsage\\"));
				// "MemUsage\" alone has 9 characters, so a longer result shows that a folder was
				// put in front of it.
				if (Folder.Len() > 9)
				{
					CDiskUtil::CreatePath(Folder);
					Precache_WriteTextureReport(Folder + "Mem_" + m_WorldName + "_Textures.txt", true);
				}
			}
			// Counts what will be uploaded and drops marks that cannot be served. The total goes
			// to Texture_PrecacheBegin, so unusable IDs must be unmarked before it is called.
			m_PrecacheDone = 0;
			m_PrecacheToDo = 0;
			for (int ID = 1; ID < nIDs; ID++)
			{
				const int Flags = pTC->GetTextureFlags(ID);
				if (!(Flags & CTC_TXTIDFLAGS_PRECACHE))
					continue;
				if (!(Flags & CTC_TXTIDFLAGS_ALLOCATED))
				{
					// An unallocated ID has no owner to name it.
					MRTC_AssertReport(CStr("Texture not allocated %d, %s\n", ID, "").Str());
					pTC->SetTextureParam(ID, CTC_TEXTUREPARAM_CLEARFLAGS, CTC_TXTIDFLAGS_PRECACHE);
					continue;
				}
				CTC_TextureProperties Prop;
				pTC->GetTextureProperties(ID, Prop);
				// A render texture is reported and loses its mark, so the upload below does not
				// touch it.
				if (Prop.m_Flags & CTC_TEXTUREFLAGS_RENDER)
				{
					MRTC_AssertReport(CStr("Precache on render texture %d, %s\n", ID, pTC->GetName(ID).Str()).Str());
					pTC->SetTextureParam(ID, CTC_TEXTUREPARAM_CLEARFLAGS, CTC_TXTIDFLAGS_PRECACHE);
					continue;
				}
				m_PrecacheToDo++;
			}
			ConsoleWrite(CStr("\xA7" "c0f0NOTE: (CWorld_ClientCore::Precache_Perform) %d textures to precache.", m_PrecacheToDo));
			if (pRC)
				pRC->Texture_PrecacheBegin(m_PrecacheToDo);
		}
		if (i > 0 && i < nIDs && (pTC->GetTextureFlags(i) & CTC_TXTIDFLAGS_PRECACHE))
		{
			if (pRC)
				pRC->Texture_Precache(i);
			// Counted even without a render context, so the progress still reaches its end.
			m_PrecacheDone++;
		}
		m_PrecacheItem++;
		if (m_PrecacheItem < nIDs)
			return false;
		if (pRC)
			pRC->Texture_PrecacheEnd();
		return true;
	}

	case 5:
	{
		// A missing sound context means there is nothing to load into, and the phase is skipped; a
		// missing wave context alongside it is an error and ends the precache.
		CSoundContext* pSC = m_spSoundContext.Get();
		if (!pSC)
			return true;
		CWaveContext* pWC = Registered<CWaveContext>("SYSTEM.WAVECONTEXT");
		if (!pWC)
			ThrowError("Precache", "Could not get wavecontext");
		const int nIDs = pWC->GetIDCapacity();
		const int i = m_PrecacheItem;
		if (i == 0)
		{
			pSC->Wave_PrecacheFlush();
			m_PrecacheDone = 0;
			m_PrecacheToDo = 0;
			for (int ID = 0; ID < nIDs; ID++)
				if (pWC->GetWaveIDFlag(ID) & 1)
					m_PrecacheToDo++;
			pSC->Wave_PrecacheBegin(m_PrecacheToDo);
			ConsoleWrite(CStr("\xA7" "c0f0NOTE: (CWorld_ClientCore::Precache_Perform) %d sounds to precache.", m_PrecacheToDo));
		}
		// Wave IDs begin at 0, so the step that does the setup goes on to handle ID 0 as well,
		// unlike the texture phase.
		if (i < nIDs && (pWC->GetWaveIDFlag(i) & 1))
		{
			pSC->Wave_Precache(i);
			m_PrecacheDone++;
		}
		m_PrecacheItem++;
		if (m_PrecacheItem < nIDs)
			return false;
		pSC->Wave_PrecacheEnd();
		return true;
	}

	case 6:
	{
		if (!pVBC)
			return true;
		const int nIDs = pVBC->GetMaxIDs();
		const int i = m_PrecacheItem;
		// Every marked buffer is announced to the render context before Geometry_PrecacheBegin,
		// and the uploads follow one ID per step. Marks on unallocated buffers are reported and
		// removed.
		if (i == 0)
		{
			if (pRC)
				pRC->Geometry_ClearPrecached();
			m_PrecacheDone = 0;
			m_PrecacheToDo = 0;
			for (int ID = 0; ID < nIDs; ID++)
			{
				const int Flags = pVBC->VB_GetFlags(ID);
				if (!(Flags & VBFLAGS_PRECACHE))
					continue;
				if (!(Flags & VBFLAGS_ALLOCATED))
				{
					// The name is asked for only when the ID is valid; otherwise the report shows
					// an empty one.
					const CStr Name = pVBC->IsValidID(ID) ? pVBC->VB_GetName(ID) : CStr();
					MRTC_AssertReport(CStr("VB not allocated %d, %s\n", ID, Name.Str()).Str());
					pVBC->VB_SetFlags(ID, Flags & ~VBFLAGS_PRECACHE);
					continue;
				}
				m_PrecacheToDo++;
				if (pRC)
					pRC->Geometry_SetIDPrecached(ID);
			}
			ConsoleWrite(CStr("\xA7" "c0f0NOTE: (CWorld_ClientCore::Precache_Perform) %d vertex buffers to precache.", m_PrecacheToDo));
			if (pRC)
				pRC->Geometry_PrecacheBegin();
		}
		if (i < nIDs && (pVBC->VB_GetFlags(i) & VBFLAGS_PRECACHE))
		{
			if (pRC)
				pRC->Geometry_Precache(i);
			m_PrecacheDone++;
		}
		m_PrecacheItem++;
		if (m_PrecacheItem < nIDs)
			return false;
		if (pRC)
			pRC->Geometry_PrecacheEnd();
		if (m_spWData)
		{
			// If the other pause reason is set, it is lifted too and remembered in
			// m_bPrecachePause2Lifted, so that the last phase can put it back. Without that note,
			// a pause that was not there before would be added.
			if (m_spWData->AsyncCache_GetPauseFlags() & PAUSE_LIFTED_BY_PRECACHE)
			{
				m_spWData->AsyncCache_Resume(PAUSE_LIFTED_BY_PRECACHE);
				m_bPrecachePause2Lifted = true;
			}
			m_spWData->AsyncCache_Resume(PAUSE_PRECACHE);
		}
		return true;
	}

	case 7: return true;

	case PRECACHE_LAST_PHASE:
		// Loading is over, so recording or serving the archive ends before the server hears about
		// it.
		CDiskUtil::XDF_Stop();
		if (m_bPrecachePause2Lifted && m_spWData)
			m_spWData->AsyncCache_Pause(PAUSE_LIFTED_BY_PRECACHE);
		// Cleared because this phase can run again when the message could not be queued, and the
		// pause should be restored once only.
		m_bPrecachePause2Lifted = false;
		if (m_DemoState == 2 || m_State != STATE_PRECACHE)
			m_PrecachePhase = 0;
		else if (Net_PutMsg(CNetMsg(WNET_PRECACHEDONE)))
			m_PrecachePhase = 0;
		return false;

	default:
		m_PrecachePhase = 0;
		return false;
	}
}

// Share of the current phase that is done, from 0 to 1: 50 of 200 resources give 0.25. Phases
// without a measure, and phases with nothing to do, report 1, which also avoids a division by
// zero.
fp32 CWorld_ClientCore::Precache_GetProgress()
{
	switch (m_PrecachePhase)
	{
	case 3:
	{
		const int n = m_spMapData ? m_spMapData->GetNumResources() : 0;
		return n > 0 ? fp32(m_PrecacheResource) / fp32(n) : 1.0f;
	}
	case 4:
	case 5: return m_PrecacheToDo > 0 ? fp32(m_PrecacheDone) / fp32(m_PrecacheToDo) : 1.0f;
	default: return 1.0f;
	}
}

CStr CWorld_ClientCore::Precache_GetPhaseName()
{
	switch (m_PrecachePhase)
	{
	case 1:
	case 2: return CStr("-");
	case 3: return CStr("resources");
	case 4: return CStr("textures");
	case 5: return CStr("sounds");
	default: return CStr("");
	}
}

// ---------------------------------------------------------------------------------
// Texture report
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Precache_WriteTextureReport(const CStr& _FileName, bool _bAppend)
{
	// The world named "campaign", in any letter case, gets no report.
	if (MRTC_StrCompareNoCase(m_WorldName.Str(), "campaign") == 0)
		return;
	// The render context being precached through, else the system's display one.
	CRenderContext* pRC = m_pRender;
	if (!pRC)
	{
		ISystemServices* pSystem = MSystem_GetServices();
		CDisplayContext* pDC = pSystem ? dynamic_cast<CDisplayContext*>(pSystem->GetDisplayContext()) : nullptr;
		pRC = pDC ? pDC->GetRenderContext(-1) : nullptr;
	}
	CTextureContext* pTC = pRC ? pRC->Texture_GetTC() : nullptr;
	if (!pTC)
		return;

	const int nIDs = pTC->GetIDCapacity();
	int64 lBytes[NUM_REPORT_GROUPS] = {};
	int lCount[NUM_REPORT_GROUPS] = {};
	// Remembers each texture's group from the first pass, with -1 for IDs that are not marked. The
	// summary stands before the lists in the file, so the sums must be complete before anything is
	// written.
	std::vector<int> lGroupOf(size_t(nIDs), -1);
	for (int ID = 1; ID < nIDs; ID++)
	{
		if (!(pTC->GetTextureFlags(ID) & CTC_TXTIDFLAGS_PRECACHE))
			continue;
		CTC_TextureProperties Prop;
		pTC->GetTextureProperties(ID, Prop);
		// The low four bits choose the group, which keeps the index within the 16 entries: a value
		// of 17 lands in group 1.
		const int iGroup = Prop.m_PicMip & (NUM_REPORT_GROUPS - 1);
		lGroupOf[size_t(ID)] = iGroup;
		lBytes[iGroup] += pRC->Texture_GetMem(ID);
		lCount[iGroup]++;
	}
	int64 Total = 0;
	for (int64 b : lBytes)
		Total += b;

	CCFile File;
	File.Open(_FileName, FILEMODE_WRITE | (_bAppend ? FILEMODE_APPEND : FILEMODE_TRUNCATE));
	File.Writeln("----------------------------------------------");
	File.Writeln("Texture summary:");
	File.Writeln("");
	for (int g = 0; g < NUM_REPORT_GROUPS; g++)
		if (lCount[g])
			File.Writeln(CStr("  Picmipgroup %2i, Picmip %i %16i KB", g, pRC->Texture_GetPicmipFromGroup(g), KB(lBytes[g])));
	File.Writeln("  --------------------------------------------");
	File.Writeln(CStr("  All textures                        %i KB", KB(Total)));
	File.Writeln("");
	File.Writeln("");
	File.Writeln("Textures:");
	File.Writeln("");
	for (int g = 0; g < NUM_REPORT_GROUPS; g++)
	{
		if (!lCount[g])
			continue;
		File.Writeln(CStr("  Picmipgroup %2i, Picmip %i %16i KB", g, pRC->Texture_GetPicmipFromGroup(g), KB(lBytes[g])));
		File.Writeln("  --------------------------------------------");
		// Each group scans all IDs again and picks its own, so textures appear by group and,
		// within a group, by rising ID.
		for (int ID = 1; ID < nIDs; ID++)
		{
			if (lGroupOf[size_t(ID)] != g)
				continue;
			CImage Desc;
			int nMips = 0;
			pTC->GetTextureDesc(ID, &Desc, nMips);
			CTC_TextureProperties Prop;
			pTC->GetTextureProperties(ID, Prop);
			File.Writeln(CStr("  %-23s %4ix%-4i  %4i KB  %s", pTC->GetName(ID).Str(), Desc.GetWidth(), Desc.GetHeight(),
				KB(pRC->Texture_GetMem(ID)), Prop.GetFlagsString().Str()));
			pTC->ReleaseTexture(ID, 0);
		}
		File.Writeln("");
	}
	File.Close();

	// One line per world in the folder's summary log.
	CStr Picmips;
	CStr Mems;
	// The log line has columns for the first 8 groups only; textures in groups 8 to 15 appear in
	// the report above but not here.
	for (int g = 0; g < 8; g++)
	{
		if (g)
		{
			Picmips += ",";
			Mems += ",";
		}
		Picmips += CStr("%i", pRC->Texture_GetPicmipFromGroup(g));
		Mems += CStr("%6.i KB", KB(lBytes[g]));
	}
	const CStr MB("%.2f", fp64(Total) / fp64(1 << 20));
	CCFile Log;
	// Always appended, whatever _bAppend says, so the lines of successive worlds collect in one
	// file next to the reports.
	Log.Open(_FileName.GetPath() + "_Textures_Log.txt", FILEMODE_WRITE | FILEMODE_APPEND);
	Log.Writeln(CStr("%-20s Picmip: %s  %6.s MB,  PicmipMem %s", m_WorldName.Str(), Picmips.Str(), MB.Str(), Mems.Str()));
	Log.Close();
}
