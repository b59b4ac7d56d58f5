// The model conversion driver: a MESHCONVERT key script runs one ASE2XMD job per
// child node, each turning an exported scene (with an optional skeleton scene) into a
// model file. A job's steps: read its keys in order, load the surfaces, convert the
// source scene, apply the bones, build the primitive streams, write the model, and
// only then consume the level-of-detail files it merged in.
#include "XMDConv.h"

#include "MDA_KeyContainer.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "XMDConv_Skeleton.h"
#include "XRSkeleton.h"

#include <filesystem>
#include <system_error>

namespace
{
const char* const g_pDashes = "-------------------------------------------------------------------";

// A file name of a script resolved against its folder key and the script's folder. A
// name with a device part or a leading separator (an absolute path here) is used as
// it is; so is a folder key that is absolute, with the name appended. Folder keys are
// expected to end with their separator.
CStr ResolveScriptPath(const CStr& _Value, const CStr& _FolderKey, const CStr& _ScriptFolder)
{
	if (CDiskUtil::IsAbsolutePath(_Value))
		return _Value;
	if (CDiskUtil::IsAbsolutePath(_FolderKey))
		return _FolderKey + _Value;
	return _ScriptFolder + _FolderKey + _Value;
}

// Whether two names lead to the same file on disk.
bool IsSameFile(const CStr& _a, const CStr& _b)
{
	CStr a, b;
	if (!MRTC_SystemInfo::OS_ResolvePath(_a.Str(), a) || !MRTC_SystemInfo::OS_ResolvePath(_b.Str(), b))
		return false;
	std::error_code Error;
	return std::filesystem::equivalent(a.Str(), b.Str(), Error);
}
} // namespace

// ---------------------------------------------------------------------------------
// The script
// ---------------------------------------------------------------------------------
void CTriangleMesh::Convert(CStr _ScriptPath)
{
	TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
	if (!spRoot)
		ThrowError_static("CTriangleMesh::Convert", "Out of memory.");
	spRoot->ReadFromScript(_ScriptPath, true);
	const CStr ScriptFolder = _ScriptPath.GetPath();

	CStr XMDPath, ASEPath, SurfacesPath, SurfaceFiles;
	TPtr<CKeyContainer> spKeys = spRoot->GetKeys();
	for (int i = 0; i < spKeys->GetnKeys(); i++)
	{
		const CStr Name = spKeys->GetKeyName(i);
		if (Name == "XMDPATH")
			XMDPath = spKeys->GetKeyValue(i);
		else if (Name == "ASEPATH")
			ASEPath = spKeys->GetKeyValue(i);
		else if (Name == "SURFACESPATH")
			SurfacesPath = spKeys->GetKeyValue(i);
		else if (Name == "SURFACES")
			SurfaceFiles = spKeys->GetKeyValue(i);
	}

	for (int iChild = 0; iChild < spRoot->GetNumChildren(); iChild++)
	{
		TPtr<CKeyContainerNode> spChild = spRoot->GetChild(iChild);
		TPtr<CKeyContainer> spChildKeys = spChild->GetKeys();
		const int iClass = spChildKeys->GetKeyIndex("CLASSNAME");
		if (iClass < 0)
		{
			LogToSystemLog(CStr("No class-name at node %d", iChild));
			continue;
		}
		const CStr Class = spChildKeys->GetKeyValue(iClass);
		if (Class != "ASE2XMD")
		{
			LogToSystemLog(CStr("Unknown convert-class: ") + Class);
			continue;
		}
		TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
		if (!spMesh)
			ThrowError_static("CTriangleMesh::Convert", "Out of memory.");
		spMesh->m_XMDPath = XMDPath;
		spMesh->m_ASEPath = ASEPath;
		spMesh->m_SurfacesPath = SurfacesPath;
		spMesh->m_SurfaceFiles = SurfaceFiles;
		spMesh->Convert_ASE2XMD(ScriptFolder, spChild);
	}
	LogToSystemLog(g_pDashes);
	LogToSystemLog("Done.");
}

// ---------------------------------------------------------------------------------
// One job
// ---------------------------------------------------------------------------------
namespace
{
// Loads each ";"-separated surface file (empty names skipped) into the mesh's
// surface library.
void LoadSurfaceFiles(CTriangleMesh* _pMesh, CStr _Files, const CStr& _ScriptFolder)
{
	while (_Files.Len())
	{
		const CStr Name = _Files.GetStrSep(";");
		if (!Name.Len())
			continue;
		TList_Vector<TPtr<CXW_Surface>> lspSurfaces =
			CXW_Surface::ParseScript(ResolveScriptPath(Name, _pMesh->m_SurfacesPath, _ScriptFolder));
		for (int i = 0; i < lspSurfaces.Len(); i++)
			_pMesh->AddSourceSurface(lspSurfaces[i]);
	}
}
} // namespace

void CTriangleMesh::Convert_ASE2XMD(CStr _ScriptFolder, TPtr<CKeyContainerNode> _spNode)
{
	LogToSystemLog(g_pDashes);
	m_SurfLODSuffix = "";
	spCXW_Skeleton spSkel;
	CStr Source, Dest;
	TList_Vector<CStr> lLODFiles;

	// The keys act in the order they are written.
	TPtr<CKeyContainer> spKeys = _spNode->GetKeys();
	for (int i = 0; i < spKeys->GetnKeys(); i++)
	{
		const CStr Name = spKeys->GetKeyName(i);
		const CStr Value = spKeys->GetKeyValue(i);
		if (Name == "SOURCE")
			Source = ResolveScriptPath(Value, m_ASEPath, _ScriptFolder);
		else if (Name == "DEST")
			Dest = ResolveScriptPath(Value, m_XMDPath, _ScriptFolder);
		else if (Name == "VERTEXFORMAT")
		{
			if (Value == "8")
				m_VertexFormat = 0;
			else if (Value == "16")
				m_VertexFormat = 1;
			else if (Value == "32")
				m_VertexFormat = 2;
			else
				ThrowError("ASE2XMD", "Invalid vertex-format.");
		}
		else if (Name == "SURFACES")
			LoadSurfaceFiles(this, Value, _ScriptFolder);
		else if (Name == "LOD")
		{
			CStr Files = Value;
			while (Files.Len())
			{
				const CStr File = Files.GetStrSep(";");
				if (!File.Len())
					continue;
				const CStr Path = ResolveScriptPath(File, m_XMDPath, _ScriptFolder);
				TPtr<CTriangleMesh> spLOD = new CTriangleMesh;
				if (!spLOD)
					ThrowMemError("Convert_ASE2XMD");
				spLOD->ReadXMD(Path);
				m_lspLOD.Add(spLOD);
				lLODFiles.Add(Path);
			}
		}
		else if (Name == "LODBIAS")
		{
			CStr Numbers = Value;
			while (Numbers.Len())
				m_lLODBias.Add(fp32(Numbers.GetStrSep(",").Val_fp8()));
		}
		else if (Name == "SURFLOD")
		{
			m_SurfLODSuffix = CStr("L%d", Value.Val_int());
			LogToSystemLog(CStr("Surface LOD: %s", m_SurfLODSuffix.Str()));
		}
		else if (Name == "SKELETON")
		{
			const CStr Path = CDiskUtil::IsAbsolutePath(Value) ? Value : _ScriptFolder + Value;
			spSkel = ReadSkeletonASE(Path, "Convert_ASE2XMD");
		}
		else if (Name.Find("ATTACH") == 0)
			ApplyAttachKey(Name, Value, "Convert_ASE2XMD");
		else if (Name.Find("OGR_") == 0)
			continue;
		else
			m_Keys.AddKey(Name, Value);
	}

	if (!Source.Len())
		ThrowError("Convert_ASE2XMD", "No SOURCE");
	if (!Dest.Len())
		ThrowError("Convert_ASE2XMD", "No DEST");
	if (!m_lspSourceSurfaces.Len())
		LoadSurfaceFiles(this, m_SurfaceFiles, _ScriptFolder);

	LogToSystemLog(CStr("Converting %s -> %s", Source.Str(), Dest.Str()));
	// Once per job, whatever the order of SURFLOD and SKELETON: the volumes name the
	// suffixed surfaces the model's clusters get.
	if (m_SurfLODSuffix.Len() && spSkel)
		spSkel->m_spRoot->AddSurfaceSuffix_r(m_SurfLODSuffix);

	ReadASESource(Source, spSkel);
	CreateOptimizedPrimitives();
	LogClusters();
	LogToSystemLog(CStr("Writing ") + Dest);
	WriteXMD(Dest);

	// The levels of detail are in the model now; their files are consumed. A level
	// read from the model's own file is that file and stays.
	for (int i = 0; i < lLODFiles.Len(); i++)
		if (!IsSameFile(lLODFiles[i], Dest))
			CDiskUtil::DelFile(lLODFiles[i]);
}

void CTriangleMesh::ReadASESource(CStr _FileName, CXW_Skeleton* _pSkel)
{
	ASE_ConvertFile(_FileName);
	Bones_Apply(_pSkel);
}

TPtr<CXW_Skeleton> CTriangleMesh::ReadSkeletonASE(CStr _FileName, const char* _pFunction)
{
	spCParamNode spTree = new CParamNode;
	spCXW_Skeleton spSkel = new CXW_Skeleton;
	if (!spTree || !spSkel)
		ThrowMemError(_pFunction);
	spTree->ReadASE(_FileName);
	spSkel->ASE_ParseScene(spTree);
	return spSkel;
}

void CTriangleMesh::ApplyAttachKey(const CStr& _Name, const CStr& _Value, const char* _pFunction)
{
	if (!m_spSkeleton)
	{
		m_spSkeleton = new CXR_Skeleton;
		if (!m_spSkeleton)
			ThrowMemError(_pFunction);
	}
	ApplyAttachPoint(m_spSkeleton, _Name.SubStrFrom(6).Val_int(), _Value);
}
