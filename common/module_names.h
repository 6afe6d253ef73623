#ifndef COMMON_MODULE_NAMES_H_
#define COMMON_MODULE_NAMES_H_

#include <string>

// The client's module names: what its modules subscribe under, and what a
// bus message carries as sender and destination ("*", one name, or names
// joined by "|"). Destinations match whole names only, so a name that
// begins another is a different module. Every constant has internal linkage:
// each including file builds its own copy in the order below and only reads
// it afterwards. The library itself reads kModuleMessageDb, the module whose
// chat-message saves are delivered in batches.
namespace zorvane {

// Core services and transports.
const std::string kLoginModule = "login_module";
const std::string kTrackerModule = "tracker_module";
const std::string kViewMgrModule = "view_mgr_module";
const std::string kLabelModule = "label_module";
const std::string kGroupModule = "group_module";
const std::string kNetListenerModule = "net_listener_module";
const std::string kHeartbeat = "heartbeat";
const std::string kTcptransport = "tcptransport";
const std::string kTcptransportMsg = "tcptransport_msg";
const std::string kTcptransportMsgRecv = "tcptransport_msg_recv";
const std::string kHttptransportModule = "httptransport_module";
const std::string kHttptransportMsg = "httptransport_msg";

// User-information table, database and the main interface modules.
const std::string kDbUserinfoTableHelper = "db_userinfo_table.helper";
const std::string kDbUserinfoTable = "db_userinfo_table";
const std::string kDatabaseModule = "database_module";
const std::string kUiContactsModule = "ui_contacts_module";
const std::string kSearchModule = "search_module";
const std::string kUiChatModule = "ui_chat_module";
const std::string kEmotionImplModule = "emotion_impl_module";
const std::string kUiChatlogModule = "ui_chatlog_module";
const std::string kUiOnlineStatusModule = "ui_online_status_module";

// Chat-message actions, file transfer, cards, online-status server and
// picture view.
const std::string kChatmsgResendModule = "chatmsg_resend_module";
const std::string kChatmsgSendModule = "chatmsg_send_module";
const std::string kDownloadFileModule = "download_file_module";
const std::string kChatmsgUndoModule = "chatmsg_undo_module";
const std::string kChatmsgUndoUpdateModule = "chatmsg_undo_update_module";
const std::string kChatmsgOpenfileModule = "chatmsg_openfile_module";
const std::string kChatmsgSavefileModule = "chatmsg_savefile_module";
const std::string kChatmsgRevokeModule = "chatmsg_revoke_module";
const std::string kChatfileUploaderDownloaderModule =
    "chatfile_uploader_downloader_module";
const std::string kCardModule = "card_module";
const std::string kOnlineStatusServer = "online_status_server";
const std::string kPicViewModule = "pic_view_module";

// Calls and remote sessions.
const std::string kVoipMgrModule = "voip_mgr_module";
const std::string kModuleVoipMgrAgent = "module_voip_mgr_agent";
const std::string kModuleVoipEventHandler = "module_voip_event_handler";
const std::string kModuleRemoteEventHandler = "module_remote_event_handler";
const std::string kModuleVoipMgrUi = "module_voip_mgr_ui";

// Utilities, reconnection, process heartbeat, windows and icons, system
// settings and notices, conferences, log collection and the databases.
const std::string kUiModuleUtil = "ui_module_util";
const std::string kReconnectModule = "reconnect_module";
const std::string kModuleProcessHeartbeatClient = "module_process_heartbeat_client";
const std::string kModuleProcessHeartbeatServer = "module_process_heartbeat_server";
const std::string kModuleDlgManager = "module_dlg_manager";
const std::string kModuleIconManager = "module_icon_manager";
const std::string kModuleSystemSetting = "module_system_setting";
const std::string kModuleSystemNotice = "module_system_notice";
const std::string kModuleSystemNoticeList = "module_system_notice_list";
const std::string kMeetingDlgModule = "meeting_dlg_module";
const std::string kModuleConferenceList = "module_conference_list";
const std::string kModuleCollectLog = "module_collect_log";
const std::string kModuleMemoDb = "module_memo_db";
const std::string kModuleNoticeDb = "module_notice_db";
const std::string kModuleMemoUi = "module_memo_ui";
const std::string kModuleMessageDb = "module_message_db";
const std::string kModuleFileDb = "module_file_db";

// Dialogs and menus.
const std::string kModuleSuggestionDlg = "module_suggestion_dlg";
const std::string kModuleSelectDlg = "module_select_dlg";
const std::string kUpdateCheckDlg = "update_check_dlg";
const std::string kImmediateConferenceDlg = "immediate_conference_dlg";
const std::string kContactProxy = "contact_proxy";
const std::string kApplyContactDlg = "apply_contact_dlg";
const std::string kApplyGroupDlg = "apply_group_dlg";
const std::string kApplyGroupAdminSetDlg = "apply_group_admin_set_dlg";
const std::string kCreateLabelDlg = "create_label_dlg";
const std::string kMoveLabelDlg = "move_label_dlg";
const std::string kRenameLabelDlg = "rename_label_dlg";
const std::string kChatLogDlg = "chat_log_dlg";
const std::string kSessionSelectDlg = "session_select_dlg";
const std::string kShareCardMsgModule = "share_card_msg_module";
const std::string kChatMsgMenuModule = "chat_msg_menu_module";
const std::string kHeadEditDlg = "head_edit_dlg";

// Plug-in information, main and tray windows, merge-forwarding, file transfer,
// session cache, search, conference start, importers, monitoring, desktop
// control, document selection and the call pop-up.
const std::string kModulePluginInfo = "module_plugin_info";
const std::string kModuleMainDlg = "module_main_dlg";
const std::string kModuleTrayMsgDlg = "module_tray_msg_dlg";
const std::string kModuleMergeForwardDetailDlg = "module_merge_forward_detail_dlg";
const std::string kModuleFileDownloadUpload = "module_file_download_upload";
const std::string kModuleMergeForwardDlgMgr = "module_merge_forward_dlg_mgr";
const std::string kChatSessionCacheModule = "chat_session_cache_module";
const std::string kPreciseSearchDlg = "precise_search_dlg";
const std::string kConferenceStartTask = "conference_start_task";
const std::string kChatlogImporter = "chatlog_importer";
const std::string kMonitorModule = "monitor_module";
const std::string kCustomeEmotionImporter = "custome_emotion_importer";
const std::string kModuleDesktopCtrlConnectDlg = "module_desktop_ctrl_connect_dlg";
const std::string kYkDocumentSelectDlg = "yk_document_select_dlg";
const std::string kVoipPopupDlg = "voip_popup_dlg";

}  // namespace zorvane

#endif  // COMMON_MODULE_NAMES_H_
