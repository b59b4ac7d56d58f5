// The client side of the world protocol: receiving and dispatching a server's
// messages, the handlers, the ring of four game frames and the scheduler that unpacks
// them in step with their arrival, applying a frame to the client copies, sending
// client variables and control commands, and the local queues of a server in the same
// process.
//
// Every message is a server's bytes. Each handler reads only what was received, takes
// a payload of exactly the size its type has, and throws CCException for anything
// else; Refresh then ends the connection with the reason.
#include "WClientClass.h"

#include "MRTC_Misc.h"

#include "WClass.h"
#include "WMapData.h"
#include "WRegReplicator.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Network/MNetwork_Core.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace
{
// The line with control characters and bytes above 126 shown as \xNN.
CStr Printable(const CStr& _Text)
{
	std::string Out;
	for (const char* p = _Text.Str(); *p; p++)
	{
		// The cast keeps bytes above 127 positive, so they print as two hex digits: a line feed
		// gives \x0a, byte 0xA7 gives \xa7.
		const uint8 c = uint8(*p);
		if (c < 32 || c > 126)
		{
			char lBuf[8];
			snprintf(lBuf, sizeof(lBuf), "\\x%.2x", c);
			Out += lBuf;
		}
		else
			Out += char(c);
	}
	return CStr(Out.c_str());
}

// A payload that must have exactly _Size bytes (or was read to its end at _Size).
void CheckSize(const CNetMsg& _Msg, int _Size, const char* _pFunc)
{
	if (_Msg.m_MsgSize != _Size)
		ThrowError_static(_pFunc, (CStr("Invalid message size. (Type %d, Size %d, Expected %d)", _Msg.m_MsgType,
									  _Msg.m_MsgSize, _Size)).Str());
}

// Low byte first, whatever the host's byte order or the pointer's alignment: 0x34 0x12 reads as
// 0x1234.
uint16 ReadU16(const uint8* _p) { return uint16(_p[0] | (_p[1] << 8)); }

[[noreturn]] void ThrowSize(const CNetMsg& _Msg, const char* _pFunc)
{
	ThrowError_static(_pFunc, (CStr("Invalid message size. (Type %d, Size %d)", _Msg.m_MsgType, _Msg.m_MsgSize)).Str());
}

// An object or class net message: the message type, a 16-bit object or class index
// and the data of the message carried, which goes to _Out. Answers the index.
int ReadAddressedMsg(const CNetMsg& _Msg, CNetMsg& _Out, const char* _pFunc)
{
	// One type byte and two index bytes must be there; exactly 3 is valid and gives a carried
	// message without data.
	if (_Msg.m_MsgSize < 3)
		ThrowSize(_Msg, _pFunc);
	_Out = CNetMsg(_Msg.m_Data[0]);
	_Out.AddData(_Msg.m_Data + 3, _Msg.m_MsgSize - 3);
	return ReadU16(_Msg.m_Data + 1);
}
} // namespace

// ---------------------------------------------------------------------------------
// Names and checks
// ---------------------------------------------------------------------------------
const char* CWorld_ClientCore::Net_GetMsgTypeName(int _Type)
{
	// For display only. Dispatch goes by number in Net_ProcessMessage, so a type can be handled
	// there and still read "Unknown" here, as WNET_PAUSE does.
	switch (_Type)
	{
	case WNET_VOID: return "Void";
	case WNET_CONTROLS: return "Controls";
	case WNET_PLAYERINFO: return "PlayerInfo";
	case WNET_DELTAFRAME: return "DeltaFrame";
	case WNET_STATUSBARINFO: return "StatusBarInfo";
	case WNET_SOUND: return "Sound";
	case WNET_LARGESIZE: return "LargeSize";
	case WNET_WORLD: return "World";
	case WNET_FILEREQUEST: return "FileRequest";
	case WNET_FILEFRAGMENT: return "FileFragment";
	case WNET_COMMAND: return "Command";
	case WNET_RESOURCEID: return "ResourceID";
	case WNET_ENTERGAME: return "EnterGame";
	case WNET_DELTAREGISTRY: return "DeltaRegistry";
	default: return "Unknown";
	}
}

// Accepts relative names only: null, a leading slash or backslash, a colon as second character and
// a ".." step are refused. An empty name passes.
bool CWorld_ClientCore::Net_IsSafeName(const char* _pName)
{
	if (!_pName)
		return false;
	const size_t Len = strlen(_pName);
	if (Len > 0 && (_pName[0] == '/' || _pName[0] == '\\'))
		return false;
	if (Len > 1 && _pName[1] == ':')
		return false;
	// No step of the path may be "..".
	size_t iStart = 0;
	// Runs one past the last character so that the final step is tested too. In "a/../b" the step
	// from 2 to 4 is ".." and refuses the name; "a..b" is one step of four characters and passes.
	for (size_t i = 0; i <= Len; i++)
	{
		if (i == Len || _pName[i] == '/' || _pName[i] == '\\')
		{
			if (i - iStart == 2 && _pName[iStart] == '.' && _pName[iStart + 1] == '.')
				return false;
			iStart = i + 1;
		}
	}
	return true;
}

void CWorld_ClientCore::Net_AddServerCommand(const CStr& _Name)
{
	// Stored in lower case because IsCommandAllowed lowers the name it looks up; a name already
	// listed is not added again.
	std::string Name = _Name.Str();
	for (char& c : Name)
		c = char(std::tolower(uint8(c)));
	if (std::find(m_lServerCommands.begin(), m_lServerCommands.end(), Name) == m_lServerCommands.end())
		m_lServerCommands.push_back(Name);
}

bool CWorld_ClientCore::Net_IsServerCommandAllowed(const CStr& _Line) const
{
	return IsCommandAllowed(_Line, m_lServerCommands);
}

bool CWorld_ClientCore::Net_IsDemoCommandAllowed(const CStr& _Line) const
{
	// Entries must be lower case, as IsCommandAllowed compares them with a lowered name.
	static const std::vector<std::string> s_lDemoCommands = {"echo"};
	return IsCommandAllowed(_Line, s_lDemoCommands);
}

bool CWorld_ClientCore::IsCommandAllowed(const CStr& _Line, const std::vector<std::string>& _lAllowed)
{
	// Works in two passes: the leading identifier must be on the list, then the rest may hold
	// literals only. With "echo" allowed, echo("a;b"); passes because the first semicolon is
	// inside quotes, while echo(quit) stops at the q and echo(1); quit fails at the text after the
	// semicolon.
	const char* p = _Line.Str();
	while (*p == ' ' || *p == '\t')
		p++;
	std::string Name;
	while (std::isalnum(uint8(*p)) || *p == '_')
		Name += char(std::tolower(uint8(*p++)));
	// An empty line, or one starting with anything but a letter, digit or underscore, gives an
	// empty name and is refused.
	if (Name.empty() || std::find(_lAllowed.begin(), _lAllowed.end(), Name) == _lAllowed.end())
		return false;
	// The arguments may only be literals: quoted strings, numbers, parentheses and
	// commas, optionally ending in one ';'. Anything else could call a further command.
	while (*p)
	{
		const char c = *p;
		if (c == '"')
		{
			p++;
			while (*p && *p != '"')
			{
				// An escaped quote does not end the string. The test of p[1] keeps a trailing
				// backslash from stepping over the terminating zero.
				if (*p == '\\' && p[1])
					p++;
				p++;
			}
			// The text ended inside a quoted string.
			if (*p != '"')
				return false;
			p++;
			continue;
		}
		if (c == ';')
		{
			p++;
			while (*p == ' ' || *p == '\t')
				p++;
			// Only blanks may follow the semicolon; a second one is refused as well.
			return *p == 0;
		}
		if (c == ' ' || c == '\t' || c == '(' || c == ')' || c == ',' || c == '.' || c == '-' || c == '+' ||
			std::isdigit(uint8(c)))
		{
			p++;
			continue;
		}
		return false;
	}
	return true;
}

// ---------------------------------------------------------------------------------
// Connection and local queues
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Net_SetConnection(CNetwork* _pNetwork, int _hConnection)
{
	if (_hConnection < 0 && !_pNetwork)
		ThrowError("Net_SetConnection", "Internal error.");
	m_spNetwork = _pNetwork;
	m_hConnection = _hConnection;
	// Receiving and sending both stop while this flag is set, so a new connection has to clear it.
	m_bConnectionLost = false;
}

int CWorld_ClientCore::Net_GetConnectionStatus()
{
	// A client on the local queues has a negative handle and therefore also answers 0.
	if (m_bConnectionLost || !m_spNetwork || m_hConnection < 0)
		return 0;
	return m_spNetwork->GetConnectionStatus(m_hConnection);
}

void CWorld_ClientCore::Net_DropConnection(const CStr& _Reason)
{
	LogLine(CStr("(CWorld_ClientCore::Net_DropConnection) %s, connection closed: %s", GetDesc().Str(),
		Printable(_Reason).Str()));
	// From here Net_GetMsg answers null and Net_PutMsg false. Messages already received but not
	// yet handled, and those not yet flushed, are discarded with the packs below.
	m_bConnectionLost = true;
	m_ConnectionLostReason = _Reason;
	m_InPack.Clear();
	m_OutPack.Clear();
	if (m_spLocalInQueue)
		m_spLocalInQueue->Clear();
	if (m_spNetwork && m_hConnection >= 0)
		m_spNetwork->CloseConnection(m_hConnection);
}

void CWorld_ClientCore::Local_InitQueues()
{
	// At least one pack per queue, even if the setting is zero or negative.
	const int n = std::max(1, int(m_pEnv ? m_pEnv->GetValuei("CL_LOCALMSGBUFFER", 16) : 16));
	LogToSystemLog(CStr("(CWorld_ClientCore::Local_InitQueues) ") + GetDesc() + CStr(", CL_LOCALMSGBUFFER=%d", n));
	// Both queues are made together, whichever side needs one first: Local_PutInMsg on the way in
	// or Net_FlushMessages on the way out. Calling this again replaces both and drops their
	// contents.
	m_spLocalInQueue = new TQueue<CNetMsgPack>(n);
	m_spLocalOutQueue = new TQueue<CNetMsgPack>(n);
}

bool CWorld_ClientCore::Local_OutQueueEmpty() { return !m_spLocalOutQueue || m_spLocalOutQueue->IsEmpty(); }

CNetMsgPack* CWorld_ClientCore::Local_GetOutMsg()
{
	if (!m_spLocalOutQueue || !m_spLocalInQueue)
		ThrowError("Local_GetOutMsg", "No buffers.");
	// The answer points to a member that the next call overwrites, so a caller that needs the pack
	// longer must copy it.
	m_LocalOutPack = m_spLocalOutQueue->Get();
	return &m_LocalOutPack;
}

bool CWorld_ClientCore::Local_PutInMsg(const CNetMsgPack& _Pack)
{
	if (!m_spLocalInQueue)
		Local_InitQueues();
	return m_spLocalInQueue->Put(_Pack);
}

// ---------------------------------------------------------------------------------
// Receiving
// ---------------------------------------------------------------------------------
const CNetMsg* CWorld_ClientCore::Net_GetMsg()
{
	// Hands out the messages of the current pack one by one and fetches another pack only when
	// that one is used up. Null means that nothing is waiting; a malformed pack throws instead.
	if (m_bConnectionLost)
		return nullptr;
	if (const CNetMsg* pMsg = m_InPack.GetMsg())
		return pMsg;
	// No message came although bytes remain, so the rest of the pack is not a whole message.
	if (m_InPack.m_iRead < m_InPack.m_Len)
		ThrowError("Net_GetMsg", (CStr("Invalid message in pack. (Pos %d, Len %d)", m_InPack.m_iRead, m_InPack.m_Len)).Str());
	m_InPack.Clear();
	if (m_hConnection < 0)
	{
		if (!m_spLocalInQueue || m_spLocalInQueue->IsEmpty())
			return nullptr;
		m_InPack = m_spLocalInQueue->Get();
		// The pack was copied as the sender left it, read position included; reading has to start
		// at its front.
		m_InPack.m_iRead = 0;
		if (m_InPack.m_Len < 0 || m_InPack.m_Len > CNetMsgPack::MAX_DATA)
			ThrowError("Net_GetMsg", (CStr("Invalid pack length. (%d)", m_InPack.m_Len)).Str());
	}
	else
	{
		if (!m_spNetwork)
			ThrowError("Net_GetMsg", (CStr("Internal error: ") + GetDesc()).Str());
		// Sized for the largest network packet, which is a different limit from the pack's own.
		// The length is therefore checked against MAX_DATA before the copy.
		uint8 lBuffer[NET_PACKET_MAXSIZE];
		const int Len = m_spNetwork->ReceivePacket(m_hConnection, lBuffer);
		if (Len <= 0)
			return nullptr;
		if (Len > CNetMsgPack::MAX_DATA)
			ThrowError("Net_GetMsg", (CStr("Invalid pack length. (%d)", Len)).Str());
		memcpy(m_InPack.m_Data, lBuffer, size_t(Len));
		m_InPack.m_Len = Len;
	}
	const CNetMsg* pMsg = m_InPack.GetMsg();
	// A pack of length 0 is no error and ends in a null answer; one with bytes but no complete
	// first message is refused.
	if (!pMsg && m_InPack.m_Len > 0)
		ThrowError("Net_GetMsg", (CStr("Invalid message in pack. (Pos %d, Len %d)", m_InPack.m_iRead, m_InPack.m_Len)).Str());
	return pMsg;
}

void CWorld_ClientCore::Net_OnMessage(const CNetMsg& _Msg)
{
	MSCOPE(Net_OnMessage, WORLD_CLIENT);
	// Recorded before it is processed, so a message whose handler throws is in the demo as well.
	if (m_DemoState == 1)
		Demo_WriteMsg(_Msg, 0.0f);
	// The 2 are the type and size bytes in front of the data: a sound message of 11 bytes counts
	// as 13.
	m_nBytesTick += _Msg.m_MsgSize + 2;
	m_nBytesSecond += _Msg.m_MsgSize + 2;
	if (m_bShowMsg)
		ConsoleWrite(CStr("%s, Msg %s, Msg %d", GetDesc().Str(), Net_GetMsgTypeName(_Msg.m_MsgType), _Msg.m_MsgSize));
	if (!Net_ProcessMessage(_Msg))
		ConsoleWrite(CStr("\xA7" "cf80WARNING: Unprocessed network-msg. (Type %d, Size %d)", _Msg.m_MsgType, _Msg.m_MsgSize));
}

bool CWorld_ClientCore::Net_ProcessMessage(const CNetMsg& _Msg)
{
	switch (_Msg.m_MsgType)
	{
	case WNET_DELTAFRAME: Net_OnMessage_DeltaFrame(_Msg); return true;
	// Accepted without effect, which keeps Net_OnMessage from warning about it.
	case WNET_STATUSBARINFO: return true;
	case WNET_SOUND: Net_OnMessage_Sound(_Msg); return true;
	case WNET_OBJECTSOUND: Net_OnMessage_ObjectSound(_Msg); return true;
	case WNET_WORLD: Net_OnMessage_World(_Msg); return true;
	case WNET_COMMAND: Net_OnMessage_Command(_Msg); return true;
	case WNET_RESOURCEID: Net_OnMessage_ResourceID(_Msg); return true;
	case WNET_ENTERGAME: Net_OnMessage_EnterGame(_Msg); return true;
	case WNET_DELTAREGISTRY: Net_OnMessage_DeltaRegistry(_Msg); return true;
	case WNET_OBJECTNETMSG: Net_OnMessage_ObjectNetMsg(_Msg); return true;
	case WNET_CLASSNETMSG: Net_OnMessage_ClassNetMsg(_Msg); return true;
	case WNET_PRECACHE: Net_OnMessage_Precache(_Msg); return true;
	case WNET_PAUSE: Net_OnMessage_Pause(_Msg); return true;
	case WNET_SERVERFRAMEFRACTION: Net_OnMessage_ServerFrameFraction(_Msg); return true;
	// The only false answer; a handler reports bad data by throwing.
	default: return false;
	}
}

// ---------------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------------
namespace
{
// The fields both sound messages start with.
struct CSoundFields
{
	int m_iSound = 0;
	fp32 m_Volume = 0.0f;
	int m_Kind = 0;
	int m_Variant = 0;
	CVec3Dfp32 m_Pos;
};

CSoundFields ReadSoundFields(const CNetMsg& _Msg, int& _Pos)
{
	CSoundFields F;
	// The reads follow the order of the fields in the message and move _Pos along: 2 + 1 + 1 + 1 +
	// 6 = 11 bytes. Net_OnMessage_ObjectSound goes on from there with a direction of 6 more, hence
	// its size of 17.
	F.m_iSound = _Msg.GetInt16(_Pos);
	// Maps a byte to 0..1: 255 gives 1.0 and 51 gives 0.2.
	F.m_Volume = fp32(_Msg.GetInt8(_Pos)) / 255.0f;
	F.m_Kind = _Msg.GetInt8(_Pos);
	F.m_Variant = _Msg.GetInt8(_Pos);
	F.m_Pos = _Msg.GetVecInt16(_Pos);
	return F;
}
} // namespace

void CWorld_ClientCore::Net_OnMessage_Sound(const CNetMsg& _Msg)
{
	CheckSize(_Msg, 11, "Net_OnMessage_Sound");
	int Pos = 0;
	const CSoundFields F = ReadSoundFields(_Msg, Pos);
	Sound_PlayAt(0, F.m_Pos, F.m_iSound, F.m_Kind, F.m_Variant, F.m_Volume, CVec3Dfp32(0.0f, 0.0f, 0.0f));
}

void CWorld_ClientCore::Net_OnMessage_ObjectSound(const CNetMsg& _Msg)
{
	CheckSize(_Msg, 17, "Net_OnMessage_ObjectSound");
	int Pos = 0;
	const CSoundFields F = ReadSoundFields(_Msg, Pos);
	const CVec3Dfp32 Dir = _Msg.GetVecInt16(Pos);
	Sound_PlayAt(0, F.m_Pos, F.m_iSound, F.m_Kind, F.m_Variant, F.m_Volume, Dir);
}

void CWorld_ClientCore::Net_OnMessage_World(const CNetMsg& _Msg)
{
	// Two 16-bit counts and at least the name's terminating zero.
	if (_Msg.m_MsgSize < 5)
		ThrowSize(_Msg, "Net_OnMessage_World");
	const int nObjects = ReadU16(_Msg.m_Data);
	const int nResources = ReadU16(_Msg.m_Data + 2);
	const uint8* pName = _Msg.m_Data + 4;
	const int nLeft = _Msg.m_MsgSize - 4;
	// The search is bounded by the bytes received, so a name without a zero cannot lead past them.
	const uint8* pEnd = static_cast<const uint8*>(memchr(pName, 0, size_t(nLeft)));
	if (!pEnd)
		ThrowError("Net_OnMessage_World", "World name without its terminating zero.");
	// The zero must be the last byte: for "abc" nLeft has to be 4.
	if (pEnd - pName + 1 != nLeft)
		ThrowSize(_Msg, "Net_OnMessage_World");
	// A longer name is cut, and the check below sees the cut name, the one World_Init gets.
	const int NameLen = std::min(int(pEnd - pName), int(WORLDNAME_MAXLEN));
	char lName[WORLDNAME_MAXLEN + 1];
	memcpy(lName, pName, size_t(NameLen));
	lName[NameLen] = 0;
	if (!Net_IsSafeName(lName))
		ThrowError("Net_OnMessage_World", (CStr("Refused world name '%s'.", Printable(lName).Str())).Str());
	// Object indices are 16 bits, client-execute objects included.
	if (nObjects > 0x10000 - NUM_CLIENTEXECUTE)
		ThrowError("Net_OnMessage_World", (CStr("Too many objects. (%d)", nObjects)).Str());
	if (nResources > CMapData::MAX_RESOURCES)
		ThrowError("Net_OnMessage_World", (CStr("Too many resources. (%d)", nResources)).Str());

	LogToSystemLog(CStr("(CWorld_ClientCore::Net_OnMessage) ") + GetDesc() + ", World.");
	// Every check comes before this, so a refused message leaves the present world as it was.
	World_Close();
	World_InitClientExecuteObjects();
	World_Init(nObjects, nResources, CStr(lName));
	m_State = STATE_WORLD;
	// A precache still running belongs to the world just closed.
	m_PrecachePhase = 0;
	m_PrecacheItem = 0;
	m_iLastResource = 0;
	// Frames of the closed world must not reach the new one. The empty vector also makes
	// Net_InitUpdateBuffers build a fresh ring at the next delta frame.
	m_lspFrames.clear();
	m_lFrameTimes.clear();
	m_iFrameWrite = m_iFrameRead = 0;
}

void CWorld_ClientCore::Net_OnMessage_ResourceID(const CNetMsg& _Msg)
{
	if (m_State != STATE_WORLD || !m_spMapData)
		return;
	int Pos = 0;
	const int iRc = _Msg.GetInt16(Pos);
	// Sign-extends the byte, so 0xFF becomes class -1 and not 255.
	const int iClass = int(int8(_Msg.GetInt8(Pos)));
	const CStr Name = _Msg.GetStr(Pos);
	// Pos now stands behind the name, so bytes left over after it make the sizes differ and throw.
	CheckSize(_Msg, Pos, "Net_OnMessage_ResourceID"); // read to its end
	if (!Net_IsSafeName(Name.Str()))
		ThrowError("Net_OnMessage_ResourceID", (CStr("Refused resource name '%s'.", Printable(Name).Str())).Str());
	m_iLastResource = iRc;
	// A failure for index 0 is passed over without a warning.
	if (!m_spMapData->SetResource(iRc, Name.Str(), iClass) && iRc != 0)
		ConsoleWrite(CStr("\xA7" "cf80WARNING: (CWorld_ClientCore::Net_OnMessage_ResourceID) Failed to set resource %d, Name %s, Class %d",
			iRc, Printable(Name).Str(), iClass));
}

void CWorld_ClientCore::Net_OnMessage_Precache(const CNetMsg&)
{
	if (m_State != STATE_WORLD)
		return;
	if (!(m_Mode & MODE_LIGHT) && m_pEnv && m_pEnv->GetValuei("RS_PRELOAD_TEXTURES", 1) == 1)
		Precache_Init();
	// Entered even when textures are not preloaded. Resource messages are ignored from here on,
	// since their handler wants STATE_WORLD.
	m_State = STATE_PRECACHE;
}

void CWorld_ClientCore::Net_OnMessage_EnterGame(const CNetMsg&)
{
	// The precache step may be left out, but a client with no world, or already in the game,
	// ignores the message.
	if (m_State != STATE_WORLD && m_State != STATE_PRECACHE)
		return;
	m_State = STATE_INGAME;
	// Restarted so that the time spent loading is not counted as frames owed.
	m_FrameClock = GetTime();
	m_LastUnpackTime = m_FrameClock;
}

void CWorld_ClientCore::Net_OnMessage_DeltaFrame(const CNetMsg& _Msg)
{
	Net_InitUpdateBuffers();
	CWObjectUpdateBuffer* pFrame = m_lspFrames[size_t(m_iFrameWrite)].Get();
	// A frame can span several messages; false means that it is not complete yet.
	if (!pFrame->AddPacket(_Msg))
		return;
	if (m_bShowMsg)
		ConsoleWrite(CStr("(CWorld_ClientCore::Net_OnMessage) Frame complete, size %d", pFrame->m_Size));
	// Equal indices mean an empty ring, so one slot stays free and at most three frames wait. With
	// write 3 and read 0, (3 + 1) % 4 is 0: the oldest frame is unpacked now, ahead of its time,
	// to make room.
	if ((m_iFrameWrite + 1) % NUM_FRAMES == m_iFrameRead)
		Net_UnpackFrame();
	// Net_UnpackGameFrames measures from this arrival time how long the frame waited.
	m_lFrameTimes[size_t(m_iFrameWrite)] = GetTime();
	m_iFrameWrite = (m_iFrameWrite + 1) % NUM_FRAMES;
	Net_UnpackGameFrames();
}

void CWorld_ClientCore::Net_OnMessage_DeltaRegistry(const CNetMsg& _Msg)
{
	if (m_RegFrame.AddPacket(_Msg))
	{
		// Clears the buffer even when the unpacking throws, so the next registry delta starts from
		// an empty one.
		struct CReset
		{
			CWObjectUpdateBuffer& m_Buf;
			~CReset() { m_Buf.Clear(); }
		} Reset {m_RegFrame};
		Net_OnRegistryFrame(&m_RegFrame);
	}
	OnRegistryChange();
}

void CWorld_ClientCore::Net_OnRegistryFrame(CWObjectUpdateBuffer* _pFrame)
{
	const int Left = _pFrame->m_Size - CWObjectUpdateBuffer::HEADER_SIZE;
	if (Left <= 0 || !m_spNetReg)
		return;
	const int n = UnpackDeltaRegistry_r(m_spNetReg, _pFrame->m_lData.GetBasePtr() + CWObjectUpdateBuffer::HEADER_SIZE,
		Left, 0);
	// The delta must use up exactly the bytes behind the header; too few or too many count as
	// corrupt.
	if (n != Left)
		ThrowError("Net_OnRegistryFrame", (CStr("Corrupt registry delta. (%d of %d bytes used)", n, Left)).Str());
}

void CWorld_ClientCore::Net_OnMessage_Command(const CNetMsg& _Msg)
{
	char lText[CNetMsg::MAX_DATA + 1];
	memcpy(lText, _Msg.m_Data, _Msg.m_MsgSize);
	// Commands arrive without a guaranteed terminator, so one is added. A zero inside the data
	// ends the line early.
	lText[_Msg.m_MsgSize] = 0;
	const CStr Line(lText);
	if (m_bShowMsg)
		ConsoleWrite(CStr("%s, Command '%s'", GetDesc().Str(), Printable(Line).Str()));
	// A played demo is a file from anywhere: of its recorded commands only "echo" runs,
	// whatever a game client allows its server.
	const bool bAllowed = (m_DemoState == 2) ? Net_IsDemoCommandAllowed(Line) : Net_IsServerCommandAllowed(Line);
	if (!bAllowed)
	{
		// A refused command is logged and skipped; unlike a malformed message it does not throw,
		// so the connection stays up.
		LogLine(CStr("(CWorld_ClientCore::Net_OnMessage_Command) %s, Refused command from the server: '%s'",
			GetDesc().Str(), Printable(Line).Str()));
		return;
	}
	ExecuteString(Line);
}

void CWorld_ClientCore::Net_OnMessage_ObjectNetMsg(const CNetMsg& _Msg)
{
	if (m_State != STATE_INGAME)
		return;
	CNetMsg ObjMsg;
	const int iObj = ReadAddressedMsg(_Msg, ObjMsg, "Net_OnMessage_ObjectNetMsg");
	CWObject_Client* pObj = ClientObject_Get(iObj);
	// An index without an object, or an object without a class, drops the message quietly, as the
	// object may be gone already.
	if (pObj && pObj->m_pRTC)
		pObj->m_pRTC->m_pfnOnClientNetMsg(pObj, this, ObjMsg);
}

void CWorld_ClientCore::Net_OnMessage_ClassNetMsg(const CNetMsg& _Msg)
{
	if (m_State != STATE_INGAME)
		return;
	CNetMsg ClassMsg;
	const int iClass = ReadAddressedMsg(_Msg, ClassMsg, "Net_OnMessage_ClassNetMsg");
	MRTC_RuntimeClass_WObject* pRTC = m_spMapData ? m_spMapData->GetResource_Class(iClass) : nullptr;
	// The same class handler as for object messages, with a null object to tell it that the class
	// itself is addressed.
	if (pRTC)
		pRTC->m_pfnOnClientNetMsg(nullptr, this, ClassMsg);
}

void CWorld_ClientCore::Net_OnMessage_Pause(const CNetMsg& _Msg)
{
	// An empty message is ignored and one byte sets or clears the pause; any other size throws.
	if (_Msg.m_MsgSize == 0)
		return;
	CheckSize(_Msg, 1, "Net_OnMessage_Pause");
	Client_SetPaused(_Msg.m_Data[0] != 0);
}

void CWorld_ClientCore::Net_OnMessage_ServerFrameFraction(const CNetMsg& _Msg)
{
	if (_Msg.m_MsgSize != 4)
		return;
	int Pos = 0;
	const fp32 Frac = _Msg.Getfp32(Pos);
	// Checked before it is stored, so m_ServerFrameFrac keeps its former value when a NaN or
	// infinity arrives.
	if (!std::isfinite(Frac))
		ThrowError("Net_OnMessage_ServerFrameFraction", "Frame fraction is not a number.");
	m_ServerFrameFrac = Frac;
}

// ---------------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Net_InitUpdateBuffers()
{
	// An existing ring is kept along with its waiting frames; only a cleared one is rebuilt.
	if (!m_lspFrames.empty())
		return;
	m_lspFrames.resize(NUM_FRAMES);
	for (spCWObjectUpdateBuffer& spFrame : m_lspFrames)
		spFrame = new CWObjectUpdateBuffer;
	m_lFrameTimes.assign(NUM_FRAMES, 0.0);
	m_iFrameWrite = m_iFrameRead = 0;
	m_FrameClock = GetTime();
	m_LastUnpackTime = m_FrameClock;
}

void CWorld_ClientCore::Net_UnpackFrame()
{
	if (m_lspFrames.empty() || m_iFrameRead == m_iFrameWrite)
		return;
	CWObjectUpdateBuffer* pFrame = m_lspFrames[size_t(m_iFrameRead)].Get();
	// The slot is free again however the unpacking ends.
	struct CAdvance
	{
		CWorld_ClientCore* m_pClient;
		CWObjectUpdateBuffer* m_pFrame;
		~CAdvance()
		{
			m_pFrame->Clear();
			// If the ring was emptied during the unpacking, its indices were reset with it and
			// must not be advanced.
			if (!m_pClient->m_lspFrames.empty())
				m_pClient->m_iFrameRead = (m_pClient->m_iFrameRead + 1) % NUM_FRAMES;
		}
	} Advance {this, pFrame};
	TPtr<CWObjectUpdateBuffer> spKeep(pFrame);
	// Of these flags, Net_UnpackClientUpdate tests the 4, which lets the frame's simulation ticks
	// run.
	Net_UnpackClientUpdate(pFrame, 5);
}

void CWorld_ClientCore::Net_UnpackGameFrames()
{
	MSCOPE(Net_UnpackGameFrames, WORLD_CLIENT);
	if (m_lspFrames.empty())
		return;
	// Playback and a local client take every waiting frame at once, with no pacing by the clock.
	if (m_DemoState == 2 || (m_Mode & MODE_LOCAL))
	{
		while (!m_lspFrames.empty() && m_iFrameRead != m_iFrameWrite)
			Net_UnpackFrame();
		return;
	}
	const fp64 Now = GetTime();
	// Game time due since m_FrameClock, in seconds: 0.06 real seconds at a time scale of 2 owe
	// 0.12. The upper limit bounds the catching up after a long stall to one second per call.
	fp64 Owed = std::clamp((Now - m_FrameClock) * fp64(m_TimeScale), 0.0, 1.0);
	fp64 Time = Now;
	fp64 Late = 0.0;
	while (Owed >= 0.05)
	{
		m_NetFlags |= NETFLAGS_FRAMECONSUMED;
		// The ring ran dry. Setting the clock 0.05 back lets the next frame be taken about as soon
		// as it arrives at normal time scale, and the longer tick slows consumption a little so
		// that a reserve can form.
		if (m_lspFrames.empty() || m_iFrameRead == m_iFrameWrite)
		{
			m_TickLength = 0.052f;
			m_FrameClock = Now - 0.05;
			return;
		}
		// How long the frame had been waiting by the time it was due.
		Late = Time - m_lFrameTimes[size_t(m_iFrameRead)];
		PerfGraph_Plot(7, fp32(Owed),
			(Owed > 0.051) ? CPixel32(0xFF505000) : (Owed < 0.049) ? CPixel32(0xFF004050) : CPixel32(0xFF404040));
		Net_UnpackFrame();
		Time += m_TickLength;
		Owed -= m_TickLength;
		// The tick is game time but the clock runs in real time, hence the division: at a time
		// scale of 2 a tick of 0.05 moves it by 0.025.
		m_FrameClock += m_TickLength / m_TimeScale;
	}
	// Steers the rate around 0.05 by how full the ring is. A frame still waiting shortens the tick
	// to 0.048 so that the backlog drains. Otherwise the last wait decides: 0.003 or more gives
	// 0.048, 0.001 gives 0.05 and 0 gives 0.051, so frames that are used the moment they arrive
	// slow the client slightly.
	if (!m_lspFrames.empty() && m_iFrameRead != m_iFrameWrite)
		m_TickLength = 0.048f;
	else
		m_TickLength = fp32(0.05 - std::min(0.002, Late - 0.001));
}

void CWorld_ClientCore::Net_UnpackClientUpdate(CWObjectUpdateBuffer* _pFrame, int _Flags)
{
	MSCOPE(Net_UnpackClientUpdate, WORLD_CLIENT);
	m_LastUnpackTime = GetTime();
	const int CmdID = _pFrame->m_LastCmdID;
	m_LastCmdID = CmdID;
	const bool bDemo = m_DemoState == 2;
	// Prediction needs a command the server has acknowledged in this frame. The player's class
	// handler is called with 1 before the records are applied and with 2 afterwards.
	const bool bPredict = !bDemo && (m_Mode & MODE_PRIMARY) && CmdID != CWObjectUpdateBuffer::LASTCMD_NONE;
	if (bPredict)
		if (CWObject_Client* pPlayer = ClientObject_Get(m_iPlayerObj); pPlayer && pPlayer->m_pRTC)
			pPlayer->m_pRTC->m_pfnOnClientPredict(pPlayer, this, 1, CmdID, 0);
	if (!bDemo && CmdID != CWObjectUpdateBuffer::LASTCMD_NONE)
		m_spPlayer->m_spCmdQueue->AckCmd(CmdID, _pFrame->m_MilliSeconds);

	if (m_Mode != MODE_LIGHT && (_Flags & 4))
	{
		// The ticks run on the old state, before the game tick and the object records of this
		// frame replace it.
		const int nSim = _pFrame->m_nClientSimTicks;
		for (int i = 0; i < nSim; i++)
			Simulate();
		if (nSim > 1 && m_bShowMsg)
			ConsoleWrite(CStr("nCSim %d", nSim));
	}
	m_GameTick = int32(_pFrame->m_GameTick);

	const uint8* pData = _pFrame->m_lData.GetBasePtr();
	// Neither the frame's stated size nor its buffer may be exceeded, so the smaller one bounds
	// all reads below.
	const int Size = std::min(_pFrame->m_Size, _pFrame->GetCapacity());
	int Pos = CWObjectUpdateBuffer::HEADER_SIZE;
	for (int iRec = 0; iRec < _pFrame->m_nObjectUpdates && Pos < Size; iRec++)
	{
		// The 16-bit object index and the 16-bit flags must both be there, as both are read before
		// any handler checks a length.
		if (Pos + 4 > Size)
			ThrowError("Net_UnpackClientUpdate", (CStr("Truncated object record. (Pos %d, Size %d)", Pos, Size)).Str());
		const int iObj = ReadU16(pData + Pos);
		Pos += 2;
		// Ends the record loop without throwing. What was applied so far stays, and the prediction
		// and time scale steps after the loop still run.
		if (iObj >= m_nClientCopies || iObj >= int(m_lspObjects.size()))
		{
			LogLine(CStr("(CWorld_ClientCore::UnpackClientUpdate) %s, Invalid object-index, aborting update. (%d/%d)",
				GetDesc().Str(), iObj, m_nClientCopies));
			break;
		}
		const uint8* pRec = pData + Pos;
		const int nLeft = Size - Pos;
		// A reference to the slot itself, so assigning to spCopy creates or drops the object in
		// m_lspObjects.
		spCWObject_Client& spCopy = m_lspObjects[size_t(iObj)];
		const int iPrevClass = spCopy ? spCopy->m_iClass : 0;
		const uint16 RecFlags = ReadU16(pRec);
		int iClass;
		// Without the exist flag the object goes, whatever else is set. With it, the class comes
		// from the record if flagged as changed and otherwise stays: a copy of class 7 remains 7,
		// while an empty slot yields 0 and is handled as a removal.
		if (!(RecFlags & CWO_CLIENTUPDATE_EXIST))
			iClass = 0;
		else if (RecFlags & CWO_CLIENTUPDATE_CLASS)
			iClass = CWObject_Client::GetUpdatedClass(pRec, nLeft);
		else
			iClass = iPrevClass;

		int nUsed;
		if (iClass == 0)
		{
			// A removal record has data too. It is parsed into a throwaway object just to learn
			// its length, without which the next record could not be found.
			CWObject_Client Scratch;
			nUsed = CWObject_Client::AddDeltaUpdate(&Scratch, this, pRec, nLeft);
			ClientObject_Destroy(iObj);
		}
		else
		{
			if (!spCopy)
			{
				spCopy = new CWObject_Client;
				if (!spCopy)
					ThrowMemError("Net_UnpackClientUpdate");
			}
			CWObject_Client* pCopy = spCopy.Get();
			// Only the class handler knows how long its record is. Without a class the following
			// records cannot be located, so the function returns and leaves the rest of the frame,
			// the second prediction call included.
			MRTC_RuntimeClass_WObject* pRTC = m_spMapData ? m_spMapData->GetResource_Class(iClass) : nullptr;
			if (!pRTC)
			{
				const CStr Line("SEVERE ERROR: Invalid object class, game-state cannot be unpacked. (Obj %d, iPrevClass %d, iNewClass %d)",
					iObj, iPrevClass, iClass);
				LogLine(Line);
				// The index is taken out of the structures that find objects by it before the slot
				// is emptied.
				if (!(m_Mode & MODE_LIGHT))
				{
					if (m_spViewClipPool && m_spViewClipPool->IsMember(iObj))
						m_spViewClipPool->Remove(iObj);
					if (m_spSpaceEnum)
						m_spSpaceEnum->Remove(iObj);
				}
				if (m_spSceneGraph)
					m_spSceneGraph->SceneGraph_UnlinkElement(uint16(iObj));
				// The copy dropped wants no sound: its voices stop while it can still be
				// looked up, then it is cleared and goes.
				for (int16& iSound : pCopy->m_iSound)
					iSound = 0;
				Sound_UpdateObject(iObj);
				pCopy->Clear();
				spCopy = nullptr;
				return;
			}
			// Set before the handler runs, because it receives the copy and may rely on its class
			// and index.
			pCopy->m_pRTC = pRTC;
			pCopy->m_iObject = iObj;
			pCopy->m_iClass = int16(iClass);
			nUsed = pRTC->m_pfnOnClientUpdate(pCopy, this, pRec, nLeft);
			// The object is linked only if the byte count is plausible; otherwise the check after
			// this branch throws.
			if (nUsed > 0 && nUsed <= nLeft)
			{
				ClientObject_Link(iObj);
				// The slot holds a different kind of object now, so the previous position belongs
				// to the former one and must not count as movement.
				if (iClass != iPrevClass)
					pCopy->m_LastPos = pCopy->m_LinkedPos;
				// The object's sounds follow the record at once, not at the next tick.
				Sound_UpdateObject(iObj);
			}
		}
		// Zero would make no progress and more than nLeft would run past the frame: 24 bytes used
		// of 20 left throws.
		if (nUsed <= 0 || nUsed > nLeft)
			ThrowError("Net_UnpackClientUpdate", (CStr("Corrupt client update. (Obj %d, %d of %d bytes)", iObj, nUsed, nLeft)).Str());
		Pos += nUsed;
	}

	// Looked up again, as the records just applied may have destroyed or replaced the player's
	// object.
	if (bPredict)
		if (CWObject_Client* pPlayer = ClientObject_Get(m_iPlayerObj); pPlayer && pPlayer->m_pRTC)
			pPlayer->m_pRTC->m_pfnOnClientPredict(pPlayer, this, 2, CmdID, 0);
	if (!bDemo)
		if (CRegistry* pReg = Registry_GetChild(0))
		{
			fp32 Scale = pReg->GetValuef("TIMESCALE", 1.0f);
			// Written as a negation so that a NaN is caught too. The lower bound matters because
			// Net_UnpackGameFrames divides by the time scale; the result lies between 0.01 and
			// 1000.
			if (!(Scale >= 0.01f))
				Scale = 0.01f;
			m_TimeScale = std::min(Scale, 1000.0f);
		}
}

// ---------------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------------
bool CWorld_ClientCore::Net_PutMsg(const CNetMsg& _Msg)
{
	if (m_bConnectionLost)
		return false;
	// Messages collect in one pack. When the next does not fit, the pack is sent and the message
	// opens a new one. False means that the message was not taken and the caller has to offer it
	// again.
	if (m_OutPack.AddMsg(_Msg))
		return true;
	if (!Net_FlushMessages())
		return false;
	// The pack is empty after a successful flush, so a message that still does not fit can never
	// be sent.
	if (!m_OutPack.AddMsg(_Msg))
		ThrowError("Net_PutMsg", "Internal error.");
	return true;
}

bool CWorld_ClientCore::Net_FlushMessages()
{
	if (m_bConnectionLost)
		return false;
	// Nothing to send counts as success.
	if (m_OutPack.m_Len == 0)
		return true;
	if (m_hConnection < 0)
	{
		if (!m_spLocalOutQueue)
			Local_InitQueues();
		// The pack is kept when the queue or the network does not take it, so a later flush tries
		// the same messages again.
		if (!m_spLocalOutQueue->Put(m_OutPack))
			return false;
	}
	else
	{
		if (!m_spNetwork || !m_spNetwork->SendPacket(m_hConnection, m_OutPack.m_Data, m_OutPack.m_Len))
			return false;
	}
	m_OutPack.Clear();
	return true;
}

void CWorld_ClientCore::Net_SendClientVars()
{
	MSCOPE(Net_SendClientVars, WORLD_CLIENT);
	if (!(m_NetFlags & NETFLAGS_CLIENTVARS) || !m_spUserReg)
		return;
	CNetMsg Msg(WNET_PLAYERINFO);
	const int nKeys = m_spUserReg->GetNumChildren();
	for (int i = 0; i < nKeys; i++)
	{
		const CRegistry* pKey = m_spUserReg->GetChild(i);
		// Remembered so that a name whose value no longer fits is taken out again; the message
		// holds complete pairs only. The loop goes on, since a shorter pair may still fit.
		const uint8 Size = Msg.m_MsgSize;
		if (!Msg.AddStr(pKey->GetThisName()) || !Msg.AddStr(pKey->GetThisValue()))
		{
			Msg.m_MsgSize = Size;
			ConsoleWrite("\xA7" "cf80WARNING: Too many client user variables.");
		}
	}
	// The flag is cleared only once the message is accepted, so a failed attempt is repeated at
	// the next call.
	if (Net_PutMsg(Msg))
		m_NetFlags &= ~NETFLAGS_CLIENTVARS;
}

bool CWorld_ClientCore::Net_SendClientVar(const CStr& _Name, const CStr& _Value)
{
	CNetMsg Msg(WNET_CLIENTVAR);
	// A name and value too long for one message answer false, with nothing sent and the registry
	// unchanged.
	if (!Msg.AddInt16(0) || !Msg.AddStr(_Name) || !Msg.AddStr(_Value))
		return false;
	if (!Net_PutMsg(Msg))
		return false;
	if (m_spUserReg)
		m_spUserReg->SetKey(_Name.Str(), _Value);
	// Besides this single variable, the next Net_SendClientVars sends the whole set.
	m_NetFlags |= NETFLAGS_CLIENTVARS;
	OnRegistryChange();
	return true;
}

void CWorld_ClientCore::Net_SendNullCmd()
{
	const fp64 Now = GetTime();
	CCmd Cmd;
	Cmd.m_Cmd = 255;
	Cmd.m_Size = 0;
	// Milliseconds since the last null command, held in one byte: 0.030 seconds gives 30, and
	// anything above 255 stays at 255.
	Cmd.m_dTime = uint8(std::clamp((Now - m_LastCmdTime) * 1000.0, 0.0, 255.0));
	m_LastCmdTime = Now;
	m_spPlayer->m_spCmdQueue->AddCmd(Cmd);
}

void CWorld_ClientCore::Net_SendControls()
{
	MSCOPE(Net_SendControls, WORLD_CLIENT);
	if (m_Mode & MODE_PAUSED)
		return;
	CCmdQueue* pQueue = m_spPlayer->m_spCmdQueue.Get();
	const fp64 Now = GetTime();
	CControlFrame Frame;
	// The queue is asked first. Only when it has nothing to send and the last send is more than 25
	// ms ago is a null command added, so that something still goes out while there is no input.
	if (!pQueue->GetSendFrame(Frame) && Now - fp64(pQueue->GetLastSendTime()) > 0.025)
	{
		Net_SendNullCmd();
		Frame.Clear();
		pQueue->GetSendFrame(Frame);
	}
	// The send time moves only when the frame was accepted, so a refused one does not restart the
	// 25 ms wait.
	if (Frame.m_MsgSize > 0 && Net_PutMsg(Frame))
		pQueue->SetLastSendTime(fp32(Now));
}
