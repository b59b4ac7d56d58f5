// The sound-device layer's result texts.
#include "Sound/Win32_DSound/MSound_Device.h"

// Maps a device result code to a fixed English text through a single switch and keeps no state
// between calls. A value with no case of its own falls to the default, which prints it as eight
// upper-case hex digits padded with zeros, so 0x1234 gives "Unknown: 00001234". A code added to
// the SOUNDRESULT_ list needs a case here too, or it is reported as unknown.
CStr SoundResult_Text(uint32 _Result)
{
	switch (_Result)
	{
	case SOUNDRESULT_OK: return "No error.";
	case SOUNDRESULT_NOTIMPL: return "Function not supported.";
	case SOUNDRESULT_NOINTERFACE: return "Interface not available.";
	case SOUNDRESULT_FAIL: return "Internal error.";
	case SOUNDRESULT_NOAGGREGATION: return "Object does not support aggregation.";
	case SOUNDRESULT_OUTOFMEMORY: return "Out of memory.";
	case SOUNDRESULT_INVALIDARG: return "Invalid parameter(s).";
	case SOUNDRESULT_ALLOCATED: return "Resource already in use.";
	case SOUNDRESULT_CONTROLUNAVAIL: return "Control not available.";
	case SOUNDRESULT_INVALIDCALL: return "Invalid function call.";
	case SOUNDRESULT_PRIOLEVELNEEDED: return "Invalid priority level.";
	case SOUNDRESULT_BADFORMAT: return "Waveformat not supported.";
	case SOUNDRESULT_NODRIVER: return "No sound driver available.";
	case SOUNDRESULT_ALREADYINITIALIZED: return "Already initialized.";
	case SOUNDRESULT_BUFFERLOST: return "Buffer lost.";
	case SOUNDRESULT_OTHERAPPHASPRIO: return "Another application has priority.";
	case SOUNDRESULT_UNINITIALIZED: return "Object not initialized.";
	default: return CStr("Unknown: %.8X", _Result);
	}
}
