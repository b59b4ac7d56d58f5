// The system object's configuration: the environment directory "ENV" (read from a
// key/value file at start and written back at exit), the options directory "OPT" in
// "Options.cfg", and the choice of a display context and its video mode.
#include "MSystem_Core.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_StateFolder.h"
#include "Raster/MImage.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Clears a flag when the scope ends, however it ends.
class CClearFlagOnExit
{
	// Held by reference, so the flag must outlive the guard. DC_Set and DC_InitFromEnvironment
	// pass the member m_bRendering.
	bool& m_bFlag;

public:
	explicit CClearFlagOnExit(bool& _bFlag) : m_bFlag(_bFlag) {}
	~CClearFlagOnExit() { m_bFlag = false; }
	// A copy would clear the flag at its own end while the scope of the original was still
	// running, so copying is ruled out.
	CClearFlagOnExit(const CClearFlagOnExit&) = delete;
	CClearFlagOnExit& operator=(const CClearFlagOnExit&) = delete;
};

// True when a path needs no folder in front: a device part ("C:", "\\server\") or a
// leading separator.
bool HasRoot(const CStr& _Path)
{
	return CDiskUtil::IsAbsolutePath(_Path);
}
} // namespace

// ---------------------------------------------------------------------------------
// Environment
// ---------------------------------------------------------------------------------
CStr CSystemCore::Env_ParseFileName(const CStr& _CmdLine)
{
	// Returns the name after the first "-env", or an empty string without one, on which
	// CreateEnvironment keeps its default. For example, -env "my dir/a.cfg" -x gives my dir/a.cfg,
	// and -env a.cfg -x gives a.cfg.
	CStr CmdLine = _CmdLine.Ansi();
	int iEnv = CmdLine.Find("-env");
	if (iEnv < 0)
		return CStr();
	CStr Rest = CmdLine.SubStrFrom(iEnv + 4);
	Rest.Trim();
	if (Rest.Len() && Rest.GetChar(0) == '"')
	{
		CStr Quoted = Rest.SubStrFrom(1);
		int iEnd = Quoted.Find("\"");
		if (iEnd < 0)
			ThrowError_static("CreateSystems", "Unexpected end-of-file in escape-sequence (2).");
		return Quoted.Left(iEnd);
	}
	// Without quotes the name ends at the first space, so a path that contains spaces must be
	// quoted.
	int iBlank = Rest.Find(" ");
	return (iBlank < 0) ? Rest : Rest.Left(iBlank);
}

// Picks the file, loads it as "ENV" and keeps a text snapshot for SaveEnvironment to compare
// against. The "-env" switch is read from the command line as started, before a COMMANDLINE key
// may replace that line at the end.
void CSystemCore::CreateEnvironment()
{
	// The program's own environment file lives in the state folder, not beside the
	// executable (which may be read-only or shared); "-env" names another one.
	CStr Default = MRTC_GetStatePath("Environment.cfg");
	CStr Path = Default;

	CStr Name = Env_ParseFileName(m_CommandLine);
	if (Name.Len())
	{
		// A relative name is joined to the executable's folder, not to the working directory.
		if (!HasRoot(Name))
			Name = m_ExePath + Name;
		if (CDiskUtil::FileExists(Name))
			Path = Name;
		else
			ConsoleWriteL(CStr("(CSystemCore::CreateSystems) Invalid environment file: ") + Name);
	}

	m_EnvironmentFile = Path;
	// When this is false, SaveEnvironment skips its "unchanged" test, so a first run creates the
	// file even if no setting was touched.
	m_bEnvironmentFileRead = CDiskUtil::FileExists(Path);
	if (m_bEnvironmentFileRead)
	{
		LogToSystemLog(CStr("(CSystemCore::CreateSystems) Reading environment ") + Path);
		m_spRegistry->ReadRegistryDir("ENV", Path);
		if (!m_spRegistry->FindChild("ENV"))
			ThrowError("CreateSystems", "Internal error. (1)");
	}
	else
	{
		ConsoleWriteL(CStr("(CSystemCore::CreateSystems) ") + Path + " doesn't exist.");
		// An empty directory gives later callers of GetEnvironment a place to set keys, and
		// SaveEnvironment something to write.
		m_spRegistry->CreateDir("ENV");
	}
	// The snapshot has to be taken before other code can set keys. A key changed earlier would be
	// part of it, look unchanged at exit and not be written.
	m_EnvironmentAsRead = EnvironmentText();

	CRegistry* pEnv = m_spRegistry->FindChild("ENV");
	if (pEnv && pEnv->FindChild("COMMANDLINE"))
		m_CommandLine = pEnv->GetValue("COMMANDLINE");
}

CRegistry* CSystemCore::GetEnvironment()
{
	// Null (not an exception) without a registry or "ENV": the console and the user
	// log ask for it from destructors and from any thread, and must find it absent.
	if (!m_spRegistry)
		return nullptr;
	return m_spRegistry->FindChild("ENV");
}

// Unlike GetEnvironment this throws when there is no registry. Null comes back when "OPT" is
// absent and _bCreate is false, so such callers must test for it.
CRegistry* CSystemCore::GetOptions(bool _bCreate)
{
	if (!m_spRegistry)
		ThrowError("GetEnvironment", "Registry not created.");
	CRegistry* pOpt = m_spRegistry->FindChild("OPT");
	if (!pOpt && _bCreate)
		pOpt = m_spRegistry->CreateDir("OPT");
	return pOpt;
}

// Returns 1 when the options were read, 2 when the file does not exist and 0 when reading threw. A
// CCException stops here, so the result is the caller's sign of failure.
int CSystemCore::ReadOptions()
{
	try
	{
		if (!CDiskUtil::FileExists(m_OptionsFile))
		{
			ConsoleWriteL(CStr("(CSystemCore::CreateSystems) ") + m_OptionsFile + " doesn't exist.");
			return 2;
		}
		GetRegistry()->ReadRegistryDir("OPT", m_OptionsFile);
		if (!m_spRegistry->FindChild("OPT"))
			ThrowError("ReadOptions", "Internal error. (1)");
		return 1;
	}
	catch (CCException&)
	{
		return 0;
	}
}

// Writes the directory to a temporary file and renames that over _Path, so a failed write leaves
// the old file as it was. A directory that does not exist is skipped without an error.
void CSystemCore::WriteDirReplacing(const char* _pDir, const CStr& _Path)
{
	const CRegistry* pDir = GetRegistry()->FindChild(_pDir);
	if (!pDir)
		return;
	// The temporary file sits in the target's own folder, so the rename stays a plain replacement
	// instead of a move to another place.
	CStr TempPath = _Path + ".tmp";
	try
	{
		TPtr<CCFile> spFile = new CCFile;
		if (!spFile)
			ThrowMemError("WriteDirReplacing");
		spFile->Open(TempPath, FILEMODE_WRITE | FILEMODE_TRUNCATE);
		pDir->WriteSimple(spFile.Get());
		spFile->Close();
	}
	catch (...)
	{
		// Removes the partly written file whatever was thrown, then passes the same exception on.
		CDiskUtil::DelFile(TempPath);
		throw;
	}
	// RenameFile reports failure by its result, outside the try block, so the temporary file needs
	// its own cleanup here.
	if (!CDiskUtil::RenameFile(TempPath, _Path))
	{
		CDiskUtil::DelFile(TempPath);
		ThrowError("WriteDirReplacing", (CStr("Could not replace ") + _Path + " with the file just written.").Str());
	}
}

namespace
{
// Walks the tree depth first and writes one line per key with its full path. A key A=1 with a
// child B=2 gives "A=1" and then "A\B=2". The text follows child order, so a changed order counts
// as a change too.
void AppendKeys(const CRegistry* _pDir, const std::string& _Prefix, std::string& _Text)
{
	for (int i = 0; i < _pDir->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pDir->GetChild(i);
		CStr Name = pChild->GetThisName();
		CStr Value = pChild->GetThisValue();
		// Str() is tested for null because building a std::string from a null pointer is
		// undefined.
		std::string Path = _Prefix + (Name.Str() ? Name.Str() : "");
		_Text += Path + "=" + (Value.Str() ? Value.Str() : "") + "\n";
		AppendKeys(pChild, Path + "\\", _Text);
	}
}

// The whole file as bytes, read through the file handle.
std::string ReadWholeFile(const CStr& _Path)
{
	CCFile File;
	// Binary mode keeps carriage returns, so SaveEnvironment can give unchanged lines back as they
	// were.
	File.Open(_Path, FILEMODE_READ | FILEMODE_BINARY);
	std::string Data(size_t(File.Length()), '\0');
	if (!Data.empty())
		File.Read(Data.data(), mint(Data.size()));
	File.Close();
	return Data;
}

// The key a line of the key/value form sets, as the reader takes it: the text before
// the first "=" upper-cased (all of a line without one), and the value up to the next
// "=". False for a line the reader skips (an empty key).
bool ParseKeyLine(const std::string& _Line, CStr& _Key, std::string& _Value)
{
	std::string Line = _Line;
	if (!Line.empty() && Line.back() == '\r')
		Line.pop_back();
	// Without a "=" iEq is npos, and substr(0, npos) then takes the whole line as key with an
	// empty value. The line "vid_mode=800 600 32" gives VID_MODE and "800 600 32"; "a=b=c" gives A
	// and "b".
	size_t iEq = Line.find('=');
	std::string Key = Line.substr(0, iEq);
	if (Key.empty())
		return false;
	_Value.clear();
	if (iEq != std::string::npos)
	{
		size_t iEnd = Line.find('=', iEq + 1);
		_Value = Line.substr(iEq + 1, iEnd == std::string::npos ? std::string::npos : iEnd - iEq - 1);
	}
	_Key = CStr(Key.c_str()).UpperCase();
	return true;
}
} // namespace

CStr CSystemCore::EnvironmentText()
{
	std::string Text;
	if (const CRegistry* pEnv = GetEnvironment())
		AppendKeys(pEnv, std::string(), Text);
	return CStr(Text.c_str());
}

// Merges the current settings into the text of the existing file rather than writing the directory
// afresh, so line order, key spelling and skipped lines survive. The result goes to a temporary
// file that then replaces the target. Failures reach the caller as exceptions.
void CSystemCore::SaveEnvironment()
{
	CRegistry* pEnv = GetEnvironment();
	if (!pEnv)
		return;
	if (m_bEnvironmentFileRead && EnvironmentText() == m_EnvironmentAsRead)
	{
		LogToSystemLog(CStr("(CSystemCore::Destroy) Environment unchanged: ") + m_EnvironmentFile);
		return;
	}
	LogToSystemLog(CStr("(CSystemCore::CreateSystems) Writing environment ") + m_EnvironmentFile);

	// A link is kept a link: the file it points to is the one replaced.
	CStr Target = m_EnvironmentFile;
	{
		// realpath gives null when the file does not exist yet, and the configured path is then
		// used as it is. The returned string was allocated by the C library and must be released
		// with free.
		char* pReal = realpath(m_EnvironmentFile.Str(), nullptr);
		if (pReal)
		{
			Target = CStr(pReal);
			free(pReal);
		}
	}
	// Old holds usable data only when bHadFile is true. Anything but a regular file is neither
	// read for old lines nor used as a source of owner and mode.
	struct stat Old;
	bool bHadFile = stat(Target.Str(), &Old) == 0 && S_ISREG(Old.st_mode);

	// The old file's lines, each kept, updated or dropped; keys it lacks go last.
	std::string Text;
	// Top-level children already represented by a line of the old file. The loop after the merge
	// appends the remaining ones.
	std::vector<const CRegistry*> lpWritten;
	auto MarkWritten = [&](const CStr& _Key) {
		// A nested key such as "A\B" marks its top-level child A, because the final loop compares
		// top-level children alone.
		int iSep = _Key.Find("\\");
		const CRegistry* pTop = pEnv->FindChild((iSep < 0 ? _Key : _Key.Left(iSep)).Str());
		if (pTop)
			lpWritten.push_back(pTop);
	};
	if (bHadFile)
	{
		std::string OldText = ReadWholeFile(Target);
		size_t iPos = 0;
		while (iPos < OldText.size())
		{
			size_t iEnd = OldText.find('\n', iPos);
			std::string Line = OldText.substr(iPos, iEnd == std::string::npos ? std::string::npos : iEnd - iPos);
			bool bNewline = iEnd != std::string::npos;
			iPos = bNewline ? iEnd + 1 : OldText.size();
			CStr Key;
			std::string Value;
			if (!ParseKeyLine(Line, Key, Value))
			{
				Text += Line + (bNewline ? "\n" : "");
				continue;
			}
			const CRegistry* pKey = pEnv->Find(Key.Str());
			if (!pKey)
				continue; // the setting was removed
			MarkWritten(Key);
			CStr Now = pKey->GetThisValue();
			std::string NowText = Now.Str() ? Now.Str() : "";
			// A line whose value still matches is kept character for character. A changed one
			// keeps its key as spelled and its line ending: "vid_mode=1" followed by a carriage
			// return becomes "vid_mode=2" with the same ending.
			if (NowText != Value)
			{
				bool bCR = !Line.empty() && Line.back() == '\r';
				Line = Line.substr(0, Line.find('=')) + "=" + NowText + (bCR ? "\r" : "");
			}
			// The newline is added even if the old last line had none, so that a key appended
			// later starts on its own line.
			Text += Line + "\n";
		}
	}
	for (int i = 0; i < pEnv->GetNumChildren(); i++)
	{
		const CRegistry* pChild = pEnv->GetChild(i);
		bool bWritten = false;
		for (const CRegistry* p : lpWritten)
			bWritten = bWritten || p == pChild;
		if (bWritten)
			continue;
		CStr Name = pChild->GetThisName();
		CStr Value = pChild->GetThisValue();
		Text += std::string(Name.Str() ? Name.Str() : "") + "=" + (Value.Str() ? Value.Str() : "") + "\n";
	}

	CStr TempPath = Target + ".tmp";
	try
	{
		CCFile File;
		File.Open(TempPath, FILEMODE_WRITE | FILEMODE_TRUNCATE | FILEMODE_BINARY);
		if (!Text.empty())
			File.Write(Text.data(), mint(Text.size()));
		// Closed before owner and mode are set by name and before the rename makes the file the
		// real one.
		File.Close();
		if (bHadFile)
		{
			// The old file's owner is kept where the system allows it (it does for
			// root); its mode always.
			if (chown(TempPath.Str(), Old.st_uid, Old.st_gid) != 0 && geteuid() == 0)
				ThrowError("SaveEnvironment", (CStr("Could not keep the owner of ") + Target).Str());
			// The mode is set after the owner because chown may clear the set-user-ID and
			// set-group-ID bits. The mask 07777 drops the file type bits that st_mode also
			// carries.
			if (chmod(TempPath.Str(), Old.st_mode & 07777) != 0)
				throw CCExceptionFile(this, "SaveEnvironment", MRTC_LOCATION, TempPath.Str(), errno);
		}
		// rename replaces the target in one step, so a reader finds either the old file or the
		// complete new one.
		if (rename(TempPath.Str(), Target.Str()) != 0)
			throw CCExceptionFile(this, "SaveEnvironment", MRTC_LOCATION, Target.Str(), errno);
	}
	catch (...)
	{
		unlink(TempPath.Str());
		throw;
	}
}

// The result is 1 whenever this returns, also when there is no "OPT" to write. Failure shows as an
// exception.
int CSystemCore::WriteOptions()
{
	WriteDirReplacing("OPT", m_OptionsFile);
	return 1;
}

// ---------------------------------------------------------------------------------
// Display-context list
// ---------------------------------------------------------------------------------
void CSystemCore::DC_InitList()
{
}

// Ignores case and returns the first match, or -1 when no entry has the name.
int CSystemCore::DC_Find(CStr _Name)
{
	for (int i = 0; i < m_lspDC.Len(); i++)
		if (m_lspDC[i]->m_Name.CompareNoCase(_Name) == 0)
			return i;
	return -1;
}

int CSystemCore::DC_GetN()
{
	return m_lspDC.Len();
}

// The index is not checked here; callers must keep it from 0 to DC_GetN() - 1.
CStr CSystemCore::DC_GetName(int _iDC)
{
	return m_lspDC[_iDC]->m_Name;
}

CStr CSystemCore::DC_GetDesc(int _iDC)
{
	return m_lspDC[_iDC]->m_Desc;
}

void CDisplayContextContainer::Create(CDisplayContextDesc* _pDesc)
{
	m_spDesc = _pDesc;
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	bool bLoaded = false;
	if (pObjMgr->GetFlags())
	{
		pObjMgr->GetClassRegistry()->LoadClassLibrary(_pDesc->m_DLLName.Str());
		bLoaded = true;
	}
	TPtr<CReferenceCount> spObj = pObjMgr->CreateObject(_pDesc->m_ClassName.Str());
	m_spDC = dynamic_cast<CDisplayContext*>(spObj.Get());
	if (!m_spDC)
	{
		// The object is released before its library is unloaded, since the code of its destructor
		// may live there.
		spObj = nullptr;
		if (bLoaded)
		{
			// A failing unload is swallowed so that the error below is the one reported.
			try
			{
				pObjMgr->GetClassRegistry()->UnloadClassLibrary(_pDesc->m_DLLName.Str());
			}
			catch (CCException&)
			{
			}
		}
		ThrowError("Create", "Failed to create display-context.");
	}
	m_spDC->Create();
}

// Builds a separate context in its own container; m_spDisplay and m_iCurrentDC are not touched. A
// null name is searched for as an empty one.
TPtr<CDisplayContextContainer> CSystemCore::CreateDisplayContext(const char* _pName)
{
	MRTC_ProfileScope Scope("CSystemCore::CreateDisplayContext", "SYSTEMCORE_DISPC");
	CStr Name(_pName ? _pName : "");
	for (int i = 0; i < m_lspDC.Len(); i++)
		if (m_lspDC[i]->m_Name == Name)
		{
			TPtr<CDisplayContextContainer> spContainer = new CDisplayContextContainer;
			if (!spContainer)
				ThrowMemError("CreateDisplayContext");
			spContainer->Create(m_lspDC[i]);
			return spContainer;
		}
	ThrowError("CreateDisplayContext", CStr("A Display-context by the name %s was not found", Name.Str()).Str());
}

// ---------------------------------------------------------------------------------
// Display-context selection
// ---------------------------------------------------------------------------------
void CSystemCore::DC_Set(int _iDC)
{
	MRTC_ProfileScope Scope("CSystemCore::DC_Set");
	if (_iDC == m_iCurrentDC)
		return;

	// Raised for the whole switch. The guard lowers it on each way out, including a throw.
	m_bRendering = true;
	CClearFlagOnExit ClearRendering(m_bRendering);

	CDisplayContext* pDC = dynamic_cast<CDisplayContext*>(m_spDisplay.Get());
	// Teardown runs from the inside out: the window while its context still exists, then the
	// context, then the library that may hold the context's code.
	if (pDC && m_iMainWindow >= 0)
		pDC->DeleteWindow(m_iMainWindow);
	m_iMainWindow = -1;
	m_spDisplay = nullptr;
	int iOld = m_iCurrentDC;
	if (iOld >= 0 && iOld < m_lspDC.Len() && MRTC_GetObjectManager()->GetFlags())
	{
		try
		{
			MRTC_GetObjectManager()->GetClassRegistry()->UnloadClassLibrary(m_lspDC[iOld]->m_DLLName.Str());
		}
		catch (CCException&)
		{
		}
	}

	m_iCurrentDC = _iDC;
	// A negative index means no display: the old one is gone by now and nothing replaces it.
	if (_iDC < 0)
		return;
	if (_iDC >= DC_GetN())
		ThrowError("DC_Set", "Invalid DC index.");

	CDisplayContextDesc* pDesc = m_lspDC[_iDC];
	ConsoleWrite(CStr("Initializing: ") + pDesc->m_Desc);
	if (MRTC_GetObjectManager()->GetFlags())
		MRTC_GetObjectManager()->GetClassRegistry()->LoadClassLibrary(pDesc->m_DLLName.Str());

	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(pDesc->m_ClassName.Str());
	CDisplayContext* pNew = dynamic_cast<CDisplayContext*>(spObj.Get());
	if (!pNew)
		ThrowError("DC_Set", "Failed to create display-context.");
	pNew->Create();
	// Stored only after Create succeeded, and before the video mode is chosen, because
	// DC_InitVidModeFromEnvironment takes the context from m_spDisplay and sets no mode without
	// it.
	m_spDisplay = spObj;

	DC_InitVidModeFromEnvironment();
	// Lowered before the broadcast so that receivers do not find the switch still marked as
	// running. Choosing the video mode has already sent the same message once, so receivers must
	// accept it repeatedly.
	m_bRendering = false;
	System_BroadcastMessage(CSS_Msg(CSS_MSG_DISPLAYMODECHANGED));
}

void CSystemCore::DC_InitFromEnvironment()
{
	m_bRendering = true;
	CClearFlagOnExit ClearRendering(m_bRendering);

	CRegistry* pEnv = GetEnvironment();
	if (!pEnv)
		ThrowError("DC_InitFromEnvironment", "Environement directory not created.");
	CStr Render = pEnv->GetValue("VID_RENDER", CStr("Direct3D8"), true);
	ConsoleWriteL(CStr("(CSystemCore) VID_RENDER = ") + Render);
	int iDC = DC_Find(Render);
	// An unknown name falls back to the first entry. The name chosen is written back to
	// VID_RENDER, so the environment names the context in use. With an empty list, index 0 is out
	// of range and DC_Set rejects it.
	if (iDC < 0)
		iDC = 0;
	if (iDC < DC_GetN())
		pEnv->SetKey("VID_RENDER", DC_GetName(iDC));
	DC_Set(iDC);
}

int CSystemCore::BPP2Format(int _BPP)
{
	// "Any format" stays -1; every other depth is the image layer's default format
	// for it, so a mode search asks for the formats the images themselves use.
	return (_BPP == -1) ? -1 : CImage::BPP2Format(_BPP);
}

void CSystemCore::DC_InitVidModeFromEnvironment()
{
	CDisplayContext* pDC = dynamic_cast<CDisplayContext*>(m_spDisplay.Get());
	CRegistry* pEnv = GetEnvironment();
	if (!pEnv)
		ThrowError("DC_InitVidModeFromEnvironment", "Environement directory not created.");
	CStr Mode = pEnv->GetValue("VID_MODE", CStr("800 600 32"));
	ConsoleWriteL(CStr("(CSystemCore) VID_MODE = ") + Mode);
	if (!pDC)
		return;

	// "desktop" skips the search and takes mode 0.
	int iMode = 0;
	if (Mode.CompareNoCase("desktop") != 0)
	{
		CStr Rest = Mode.Ansi();
		// Numbers missing from the setting stay -1. "1024,768" gives width 1024 and height 768,
		// with depth and rate left at -1.
		int Values[4] = {-1, -1, -1, -1};
		for (int i = 0; i < 4 && Rest.Len(); i++)
			Values[i] = Rest.GetStrMSep(" ,").Val_int();
		int Width = Values[0], Height = Values[1], BPP = Values[2], Rate = Values[3];
		int Format = BPP2Format(BPP);

		// Each further try gives up one more demand by passing -1: first the rate, then the
		// format, then the height. The width is kept to the last try, after which mode 0 is taken.
		iMode = pDC->FindBestMode(Width, Height, Format, Rate);
		if (iMode < 0)
			iMode = pDC->FindBestMode(Width, Height, Format, -1);
		if (iMode < 0)
			iMode = pDC->FindBestMode(Width, Height, -1, -1);
		if (iMode < 0)
			iMode = pDC->FindBestMode(Width, -1, -1, -1);
		if (iMode < 0)
		{
			ConsoleWrite("(CSystemCore) Can't find video mode. Choosing mode 0.");
			iMode = 0;
		}
		else
			ConsoleWriteL(CStr("(CSystemCore) Best match for VID_MODE %d,%d,%d is mode %d", Width, Height, BPP, iMode));
	}

	LogToSystemLog(CStr("(CSystemCore) Initializing video mode %d", iMode));
	pDC->SetMode(iMode);
	m_bRendering = false;
	System_BroadcastMessage(CSS_Msg(CSS_MSG_DISPLAYMODECHANGED));
}
